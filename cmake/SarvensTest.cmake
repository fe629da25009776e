# sarvens_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [QT] [THREADS] [ROUNDING])
# One GoogleTest binary per module under test; cases are registered with CTest
# when the tests run, so a build never has to start them. THREADS marks a
# binary whose code runs threads: its cases get the CTest label "threads" and
# the target threaded_tests builds it (the set ./tools/test --tsan runs).
# ROUNDING marks a binary whose results depend on how each floating-point step
# rounds (the draw order, the maths, the files and the map): its cases get the
# label "rounding" and the target rounding_tests builds it (the set
# ./tools/test builds again for x86-64-v3, where FMA could fuse steps).
add_custom_target(threaded_tests)
add_custom_target(rounding_tests)
function(sarvens_add_test name)
  cmake_parse_arguments(T "QT;THREADS;ROUNDING" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sarvens_test_main GTest::gtest GTest::gmock sarvens_warnings)
  target_compile_definitions(${name} PRIVATE SARVENS_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  if(SARVENS_SANITIZE)
    # The sanitizers' defaults, the leak suppressions among them; linked into
    # each binary, since the runtimes look them up by name.
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
    target_compile_definitions(${name} PRIVATE
      SARVENS_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
  if(SARVENS_TSAN)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/ThreadSanitizerDefaults.cpp)
  endif()
  set(labels)
  if(T_THREADS)
    list(APPEND labels threads)
    add_dependencies(threaded_tests ${name})
  endif()
  if(T_ROUNDING)
    list(APPEND labels rounding)
    add_dependencies(rounding_tests ${name})
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(labels)
    # The labels reach set_tests_properties through three list expansions of
    # the test discovery, each splitting at a ';' that is not escaped.
    list(JOIN labels "\\\\\\\\\\\\\\\\;" joined)
    list(APPEND props LABELS "${joined}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
