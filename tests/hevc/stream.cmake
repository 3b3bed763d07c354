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
cvx_add_test(NAME hevc_stream_api_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_api_test.cpp
  LIBS hevc_decoder_core ${CMAKE_DL_LIBS})
target_include_directories(hevc_stream_api_test PRIVATE ${HEVC_TEST_DIR})
target_compile_definitions(hevc_stream_api_test PRIVATE HEVC_SHARED_LIB="$<TARGET_FILE:hevc_decoder>")
add_dependencies(hevc_stream_api_test hevc_decoder)
cvx_add_test(NAME hevc_stream_refusal_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_refusal_test.cpp
  LIBS hevc_decoder_core)
target_include_directories(hevc_stream_refusal_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_bits_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_bits_test.cpp
  LIBS hevc_decoder_core)
target_include_directories(hevc_stream_bits_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_twolayer_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_twolayer_test.cpp
  LIBS hevc_decoder_core)
target_include_directories(hevc_stream_twolayer_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_robust_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_robust_test.cpp
  LIBS hevc_decoder_core)
target_include_directories(hevc_stream_robust_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_entry_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_entry_test.cpp
  LIBS hevc_decoder_core)
target_include_directories(hevc_stream_entry_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_md5_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_md5_test.cpp ${CMAKE_SOURCE_DIR}/tools/hevc_decode/md5.cpp
  LIBS hevc_decoder_core TIMEOUT 600)
target_include_directories(hevc_stream_md5_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
if(TARGET hevc_decode)
  target_compile_definitions(hevc_stream_md5_test PRIVATE HEVC_DECODE_TOOL="$<TARGET_FILE:hevc_decode>")
  add_dependencies(hevc_stream_md5_test hevc_decode)
else()
  target_compile_definitions(hevc_stream_md5_test PRIVATE HEVC_DECODE_TOOL="hevc_decode")
endif()
cvx_add_test(NAME hevc_stream_rext_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_rext_test.cpp ${CMAKE_SOURCE_DIR}/tools/hevc_decode/md5.cpp
  LIBS hevc_decoder_core TIMEOUT 120)
target_include_directories(hevc_stream_rext_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
