# Socket helpers, live session and RTP reception against the local board.
set(CVX_LIVE_STREAM_DIR ${CMAKE_CURRENT_BINARY_DIR}/streams)
add_test(NAME live_make_streams COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_live_streams.sh ${CVX_LIVE_STREAM_DIR})
set_tests_properties(live_make_streams PROPERTIES FIXTURES_SETUP live_streams LABELS live TIMEOUT 120)

cvx_add_test(NAME live_session_tests LABEL live TIMEOUT 240 FIXTURE live_streams
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LiveTestSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/sock_utils_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/session_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rtp_wire_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tsan_qt_suppressions.cpp
  LIBS corvanex_live cvx_local_board Qt5::Test)
target_include_directories(live_session_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(live_session_tests PRIVATE CVX_LIVE_STREAM_DIR="${CVX_LIVE_STREAM_DIR}")
