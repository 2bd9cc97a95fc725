# Terminal output of the full-screen views.
rombench_bench(ui_terminal_bench SOURCES ui_terminal_bench.cpp LIBS smkui smkcore platform)
