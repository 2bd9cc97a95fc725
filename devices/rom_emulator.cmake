add_library(rom_emulator STATIC ${CMAKE_CURRENT_LIST_DIR} / rom_emulator.cpp)
    target_link_libraries(rom_emulator PUBLIC platform)
