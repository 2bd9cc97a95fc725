rombench_bench(smk_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/smk_bench.cpp LIBS smkcore smkui)
