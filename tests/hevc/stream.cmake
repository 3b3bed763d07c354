# Stream layer of the H.265 decoder: entry points, handle, bit reader, NAL
# layer, parameter sets, slice headers, DPB and output.
cvx_add_test(NAME hevc_stream_headers_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_headers_test.cpp
  LIBS hevc_decoder_core TIMEOUT 300)
target_include_directories(hevc_stream_headers_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_order_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_order_test.cpp
  LIBS hevc_decoder_core TIMEOUT 300)
target_include_directories(hevc_stream_order_test PRIVATE ${HEVC_TEST_DIR})
