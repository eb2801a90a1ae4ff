include(GoogleTest)

# lumora_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TIMEOUT <s>]
#                  [RESOURCE_LOCK <names...>] [OUT_OF_DESCRIPTORS])
# Builds one GoogleTest executable into build/tests (linked with the test-support library, testing/support)
# and registers every test case in it with CTest (ctest -R Suite.Case runs one), or, with LUMORA_TEST_UNIT=program
# in the environment at configure (CI), the program as one test. TIMEOUT is a case's limit in seconds.
# Each test runs with LUMORA_BIN_DIR and, but for the xvfb-labelled one, QT_QPA_PLATFORM=offscreen set, so that a
# bare ctest runs it as scripts/test does.
# RESOURCE_LOCK names what the program's cases share with other programs' (CTest runs no two holders at once).
# OUT_OF_DESCRIPTORS marks a program whose cases leave a process (itself or one it starts) without a free file
# descriptor on purpose. The undefined-behaviour checker's dynamic-type (vptr) check opens a pipe to learn
# whether an object's type information is readable; in such a process it cannot, and reports a bad type for
# whatever object it meets first, ours or the standard library's. In the sanitizer tree these programs and
# the processes they start run with that one check suppressed (cmake/ubsan-out-of-descriptors.supp); every
# other check, and the vptr check in every other program, stays.
function(lumora_add_test name)
  cmake_parse_arguments(T "OUT_OF_DESCRIPTORS" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  if(NOT LUMORA_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # A test's own sources are compiled without optimisation (after the tree's level, so it wins): the code under
  # test keeps its tree's level in its libraries, and the assertion-heavy test code compiles in about half the
  # time, which is most of what building the tests costs.
  target_compile_options(${name} PRIVATE -O0)
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumora_testing_support
    GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests UNITY_BUILD OFF)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Every test runs on Qt's offscreen platform, under a bare ctest as under scripts/test; the Xvfb smoke test
  # chooses its own.
  set(environment "LUMORA_BIN_DIR=${LUMORA_BIN_DIR}")
  if(NOT "xvfb" IN_LIST T_LABELS)
    list(APPEND environment "QT_QPA_PLATFORM=offscreen")
  endif()
  # Each property as NAME [==[value]==]: a bracket argument keeps a value that is a list (two variables, two
  # labels) one value when the text is read as arguments.
  set(props "ENVIRONMENT [==[${environment}]==]")
  if(T_LABELS)
    string(APPEND props " LABELS [==[${T_LABELS}]==]")
  endif()
  if(T_RESOURCE_LOCK)
    string(APPEND props " RESOURCE_LOCK [==[${T_RESOURCE_LOCK}]==]")
  endif()
  if(T_OUT_OF_DESCRIPTORS AND (LUMORA_SANITIZE OR LUMORA_FUZZ))
    # Appended, so that options set by whoever runs the tests stay; the flag parser takes ':' as a separator.
    string(APPEND props " ENVIRONMENT_MODIFICATION [==[UBSAN_OPTIONS=string_append::suppressions="
      "${PROJECT_SOURCE_DIR}/cmake/ubsan-out-of-descriptors.supp]==]")
  endif()
  if(LUMORA_TEST_UNIT STREQUAL "program")
    # One CTest test per program, all its cases in one process: each case no longer pays for a process of its
    # own (under the sanitizers about half of what running the tests costs). Its time limit is the program's.
    add_test(NAME ${name} COMMAND ${name})
    math(EXPR program_timeout "${T_TIMEOUT} * 6")
    if(program_timeout LESS 1200)
      set(program_timeout 1200)
    endif()
    cmake_language(EVAL CODE "set_tests_properties(${name} PROPERTIES TIMEOUT ${program_timeout} ${props})")
  else()
    # gtest_discover_tests (CMake 3.25) splits a list among its PROPERTIES into arguments of their own, so the
    # properties are set by a file CTest reads after the one that adds the discovered cases, on each of them.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${properties_file}" "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT ${T_TIMEOUT} ${props})\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
  endif()
endfunction()

# lumora_add_bench(<name> SOURCES <files...> [LIBS <libs...>])
# A benchmark program lands in build/bench; scripts/bench runs every one of them.
function(lumora_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} lumora_bench_goal)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# lumora_add_fuzzer(<name> SOURCES <files...> [LIBS <libs...>])
# A libFuzzer target (clang only), built when LUMORA_FUZZ is on into build-san/fuzz; scripts/fuzz runs them.
# An optional seed corpus is the folder named <name>_corpus beside the first source file.
if(LUMORA_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
function(lumora_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMORA_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz UNITY_BUILD OFF)
  add_dependencies(fuzzers ${name})
endfunction()
