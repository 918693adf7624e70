# The house rules as tests: a cognitive-complexity ceiling over our own functions (clang-tidy, with a
# baseline that only shrinks) and the include rules between folders. Both read the sources, not the
# binaries; the complexity gate reads this build's compile_commands.json.
find_program(VORMEL_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
if(Python3_Interpreter_FOUND)
  set(tidy_arg)
  if(VORMEL_CLANG_TIDY)
    set(tidy_arg --clang-tidy ${VORMEL_CLANG_TIDY})
  endif()
  add_test(NAME gate_complexity COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_complexity.py
    --root ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} -j 4 ${tidy_arg})
  set_tests_properties(gate_complexity PROPERTIES TIMEOUT 600 PROCESSORS 4)
  add_test(NAME gate_includes COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_includes.py
    --root ${CMAKE_SOURCE_DIR})
  add_test(NAME gate_selftest COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/gates/selftest.py ${tidy_arg})
  set_tests_properties(gate_includes gate_selftest PROPERTIES TIMEOUT 120)
endif()
