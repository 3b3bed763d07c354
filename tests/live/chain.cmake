# Live client, network object, live control, channel object and LiveMng
# against the local board, into the real media player and frame hand-over.
cvx_add_test(NAME live_chain_tests LABEL "live;gui" TIMEOUT 240 FIXTURE live_streams
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LiveTestSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/chain_test.cpp
  LIBS corvanex_live corvanex_ui corvanex_media cvx_local_board Qt5::Widgets Qt5::Test)
target_include_directories(live_chain_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(live_chain_tests PRIVATE CVX_LIVE_STREAM_DIR="${CVX_LIVE_STREAM_DIR}")
