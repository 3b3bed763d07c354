# Socket helpers, live session and RTP reception against the local board.

cvx_add_test(NAME live_session_tests LABEL live TIMEOUT 240 FIXTURE live_streams
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LiveTestSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/sock_utils_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/session_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rtp_wire_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/board_test.cpp
  LIBS corvanex_live cvx_local_board Qt5::Test)
target_include_directories(live_session_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(live_session_tests PRIVATE CVX_LIVE_STREAM_DIR="${CVX_LIVE_STREAM_DIR}")
