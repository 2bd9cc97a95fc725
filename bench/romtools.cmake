rombench_bench(romtools_timing_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/romtools_timing_bench.cpp
               LIBS romtools_common eprom_adapter)
