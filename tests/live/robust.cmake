# A misbehaving board: trickled and random replies against the socket helpers,
# the session's reply checks and the CGI reply reader.
cvx_add_test(NAME live_robust_tests LABEL live TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/robust_test.cpp
  LIBS corvanex_live cvx_local_board Qt5::Test)
target_include_directories(live_robust_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(live_robust_tests PRIVATE CVX_LIVE_STREAM_DIR="${CVX_LIVE_STREAM_DIR}")
