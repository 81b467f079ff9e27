# nodrim_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest program, registered with CTest test by test. Every test runs with its per-user
# state redirected into a fresh folder under the build tree and with Prague's time zone.
function(nodrim_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(state ${CMAKE_BINARY_DIR}/test-state/${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "NODRIM_HOME=${state};TZ=Europe/Prague;QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
endfunction()
