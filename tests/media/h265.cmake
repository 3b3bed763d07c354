# The H.265 wrapper: unit cutter, feed loop, and the real hevc_decoder
# against FFmpeg's framemd5 of the corpus (tests/data/hevc).
cvx_add_test(NAME media_h265_tests LABEL media SOURCES ${CMAKE_CURRENT_LIST_DIR}/h265_test.cpp
  LIBS corvanex_media TIMEOUT 120)
target_include_directories(media_h265_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(media_h265_tests PRIVATE CVX_STREAMS_DIR="${CVX_STREAMS_DIR}")
