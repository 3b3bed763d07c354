# The stream-information reply reader, without a window or a board.
cvx_add_test(NAME live_status_reply_tests LABEL live TIMEOUT 60
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/status_reply_test.cpp
  LIBS corvanex_live)
