rombench_fuzz(fuzz_value_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_value_reader.cpp
              LIBS romtools_common)
