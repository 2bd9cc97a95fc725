# SMK: the four loaders, the setup file and the command-tail scanner.
set(smk_fuzz_inputs intel_hex=0 motorola_s=1 hex_text=2 binary=3 setup_file=-1)
foreach(pair IN LISTS smk_fuzz_inputs)
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 loader)
  rombench_fuzz(fuzz_smk_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_smk_input.cpp
                LIBS smkcore smkui)
  target_compile_definitions(fuzz_smk_${name} PRIVATE SMK_FUZZ_LOADER=${loader})
endforeach()
rombench_fuzz(fuzz_smk_command_tail SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_smk_command_tail.cpp
              LIBS smkcore smkui)
