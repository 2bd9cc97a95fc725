add_library(eprom_adapter STATIC ${CMAKE_CURRENT_LIST_DIR} / eprom_adapter.cpp)
    target_link_libraries(eprom_adapter PUBLIC platform)
