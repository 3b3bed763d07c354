# The end of a stream: flushing past failures, the tool's exit status, and
# damaged pictures that must not hide the decoded ones behind them. FFmpeg is
# run by the test on the streams it cuts.
cvx_add_test(NAME hevc_stream_flush_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_flush_test.cpp
  LIBS hevc_decoder_core TIMEOUT 300)
target_include_directories(hevc_stream_flush_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
hevc_test_uses_tool(hevc_stream_flush_test)
