# The board's CGI client against the local board.
cvx_add_test(NAME live_msgmng_tests LABEL live TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/msgmng_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tsan_qt_suppressions.cpp
  LIBS corvanex_live cvx_local_board)
target_include_directories(live_msgmng_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
