# cvx_add_test(NAME name LABEL label SOURCES ... [LIBS ...] [TIMEOUT s] [FIXTURE f...] [ALLOC_MAY_FAIL])
# LABEL is one label or a list: the area, plus "gui" (needs an X server) and
# "slow" (left out by the quick run, ctest -LE slow). A test that links Qt
# gets Qt's automatic steps, and is left out when Qt is absent.
# A GoogleTest program registered with CTest. Discovery runs before the tests,
# not at build time, so programs that open windows build without an X server.
# FIXTURE names the CTest fixtures (FIXTURES_SETUP tests) that every case needs.
# ALLOC_MAY_FAIL: the program injects allocation failures, so the sanitizers'
# allocators must return null instead of aborting.
include(GoogleTest)
if(CVX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
find_package(Threads REQUIRED)

# cvx_qt_target(target): Qt's moc, uic and rcc for this target; no other
# target runs them.
function(cvx_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
endfunction()

# The libraries of the Qt folders (CVX_QT_FOLDERS): without Qt they do not
# exist, and whatever links them is left out.
set(CVX_QT_LIBRARIES corvanex_media corvanex_live corvanex_live_api corvanex_ui corvanex_app)

# _cvx_links_qt(out libs...): whether linking the libraries brings in Qt,
# directly or through what they link.
function(_cvx_links_qt out)
  set(${out} OFF PARENT_SCOPE)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "Qt5::")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib IN_LIST CVX_QT_LIBRARIES)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${lib})
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if(deps)
        _cvx_links_qt(qt ${deps})
        if(qt)
          set(${out} ON PARENT_SCOPE)
          return()
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# Sanitizer builds run several times slower; the tests' waits (tools/board_sim/TestTime.h) and
# scripts stretch their time-outs by this factor.
if(CVX_SANITIZE STREQUAL "thread")
  set(CVX_TEST_TIME_SCALE 4)
elseif(CVX_SANITIZE STREQUAL "address")
  set(CVX_TEST_TIME_SCALE 2)
else()
  set(CVX_TEST_TIME_SCALE 1)
endif()

# Every test program carries the suite's one suppression list by library name
# (tests/support/sanitizers): reports from libraries not built for the
# sanitizers are silenced, reports in the project's own code still fail the
# test. Scripts run by plain add_test() get the same through the environment.
set(CVX_SANITIZER_LISTS ${CMAKE_SOURCE_DIR}/tests/support/sanitizers)
set(CVX_TEST_ENVIRONMENT
  "TSAN_OPTIONS=suppressions=${CVX_SANITIZER_LISTS}/tsan.supp"
  "LSAN_OPTIONS=suppressions=${CVX_SANITIZER_LISTS}/lsan.supp"
  "CVX_TEST_TIME_SCALE=${CVX_TEST_TIME_SCALE}")

# Plain add_test() tests get it at the end of their directory.
function(_cvx_apply_test_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT ${CVX_TEST_ENVIRONMENT})
  endforeach()
endfunction()
function(cvx_test_environment_here)
  get_property(done DIRECTORY PROPERTY CVX_TEST_ENVIRONMENT_DEFERRED)
  if(NOT done)
    set_property(DIRECTORY PROPERTY CVX_TEST_ENVIRONMENT_DEFERRED ON)
    cmake_language(DEFER CALL _cvx_apply_test_environment)
  endif()
endfunction()

function(cvx_add_test)
  cmake_parse_arguments(T "ALLOC_MAY_FAIL" "NAME;TIMEOUT" "LABEL;SOURCES;LIBS;FIXTURE" ${ARGN})
  _cvx_links_qt(uses_qt ${T_LIBS})
  if(uses_qt AND NOT CVX_HAVE_QT)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${CVX_TEST_TIME_SCALE}")
  add_executable(${T_NAME} ${T_SOURCES} ${CVX_SANITIZER_LISTS}/default_options.cpp)
  if(uses_qt)
    cvx_qt_target(${T_NAME})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    CVX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CVX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    CVX_TEST_TIME_SCALE=${CVX_TEST_TIME_SCALE}
    CVX_SANITIZER_LISTS="${CVX_SANITIZER_LISTS}")
  if(T_ALLOC_MAY_FAIL)
    target_compile_definitions(${T_NAME} PRIVATE CVX_ALLOC_MAY_FAIL)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools/board_sim)
  cvx_test_environment_here()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests flattens list values of PROPERTIES, so the labels
  # (LABEL may name several, e.g. "app;gui" or "hevc;slow") and the fixtures
  # are set by a script CTest reads after the discovered cases.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  set(fixtures "")
  if(T_FIXTURE)
    set(fixtures " FIXTURES_REQUIRED \"${T_FIXTURE}\"")
  endif()
  file(GENERATE OUTPUT ${labels_script} CONTENT
       "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABEL}\"${fixtures})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()
