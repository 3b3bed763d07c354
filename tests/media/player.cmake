# Video output, frame hand-over, player controller and the media player.
cvx_add_test(NAME media_player_tests LABEL media
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_out_test.cpp ${CMAKE_CURRENT_LIST_DIR}/player_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h
  LIBS corvanex_media Qt5::Test TIMEOUT 240 FIXTURE cvx_streams)
target_include_directories(media_player_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(media_player_tests PRIVATE CVX_STREAMS_DIR="${CVX_STREAMS_DIR}"
  CVX_FAKE_AVCODEC="$<TARGET_FILE:cvx_fake_avcodec>")
add_dependencies(media_player_tests cvx_fake_avcodec)
