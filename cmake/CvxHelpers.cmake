# cvx_add_test(NAME name LABEL label SOURCES ... [LIBS ...] [TIMEOUT s])
# A GoogleTest program registered with CTest. Discovery runs before the tests,
# not at build time, so programs that open windows build without an X server.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(cvx_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    CVX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CVX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()
