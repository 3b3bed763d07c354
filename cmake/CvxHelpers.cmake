# cvx_add_test(NAME name LABEL label SOURCES ... [LIBS ...] [TIMEOUT s] [FIXTURE f])
# A GoogleTest program registered with CTest. Discovery runs before the tests,
# not at build time, so programs that open windows build without an X server.
# FIXTURE names a CTest fixture (a FIXTURES_SETUP test) that every case needs.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(cvx_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;FIXTURE" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    CVX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CVX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(T_PROPS LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURE)
    list(APPEND T_PROPS FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${T_PROPS})
endfunction()
