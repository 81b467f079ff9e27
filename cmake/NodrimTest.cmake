# The test PKI of a test run, made once by the fixture test in tests/fixtures and read by every
# test process through NODRIM_TEST_PKI (a program run by hand makes its own).
set(NODRIM_TEST_PKI_DIR ${CMAKE_BINARY_DIR}/test-pki)

# nodrim_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest program, registered with CTest test by test. Its main (tests/support/test_main.cpp)
# gives every test process a fresh per-user state folder, Prague's time zone and Qt's offscreen
# platform.
# PRELOAD_SLOW_LOOKUP: the program runs with tests/support's slow-lookup shim preloaded.
function(nodrim_add_test name)
  cmake_parse_arguments(T "PRELOAD_SLOW_LOOKUP" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} nodrim_test_main GTest::gmock GTest::gtest Threads::Threads)
  # The test framework's headers, which every test file reads, are parsed once per program
  # (clang's precompiled headers are small; gcc's are a hundred megabytes each).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_precompile_headers(${name} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h>>" "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
  endif()
  # CTest names each test "<program>.<suite>.<test>", so `ctest -R <program>` selects a program.
  set(preload "")
  if(T_PRELOAD_SLOW_LOOKUP)
    add_dependencies(${name} nodrim_slow_lookup_shim)
    set(preload ENVIRONMENT_MODIFICATION
      "LD_PRELOAD=set:${PROJECT_BINARY_DIR}/test-shims/libnodrim_slow_lookup_shim.so")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
    FIXTURES_REQUIRED test_pki ENVIRONMENT "NODRIM_TEST_PKI=${NODRIM_TEST_PKI_DIR}" ${preload})
endfunction()
