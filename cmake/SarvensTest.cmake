# sarvens_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [QT])
# One GoogleTest binary per module under test; cases are registered with CTest
# when the tests run, so a build never has to start them.
function(sarvens_add_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sarvens_test_main GTest::gtest GTest::gmock sarvens_warnings)
  target_compile_definitions(${name} PRIVATE SARVENS_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  set(env "QT_QPA_PLATFORM=offscreen")
  if(SARVENS_SANITIZE)
    list(APPEND env
      "ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1")
  endif()
  set(props ENVIRONMENT "${env}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
