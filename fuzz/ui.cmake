# Terminal bytes through the key decoder into the image editor.
rombench_fuzz(fuzz_ui_keys SOURCES fuzz_ui_keys.cpp LIBS smkui smkcore platform)
