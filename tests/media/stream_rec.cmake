# Stream controller and recorder.
cvx_add_test(NAME media_stream_rec_tests LABEL media
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_ctrl_test.cpp ${CMAKE_CURRENT_LIST_DIR}/rec_ctrl_test.cpp
  LIBS corvanex_media TIMEOUT 180 FIXTURE cvx_streams)
target_include_directories(media_stream_rec_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(media_stream_rec_tests PRIVATE CVX_STREAMS_DIR="${CVX_STREAMS_DIR}")
