# Stream layer of the H.265 decoder: entry points, handle, bit reader, NAL
# layer, parameter sets, slice headers, DPB and output.
# x265 streams and FFmpeg's oracles for them (make_stream_oracles.sh), made
# once per build tree into gen/ with a log per file under gen/log.
add_test(NAME hevc_make_stream_oracles
  COMMAND bash ${HEVC_TEST_DIR}/make_stream_oracles.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/tests/hevc/gen)
set_tests_properties(hevc_make_stream_oracles PROPERTIES
  FIXTURES_SETUP hevc_stream_oracles LABELS hevc TIMEOUT 600)
cvx_add_test(NAME hevc_stream_headers_test LABEL "hevc;slow"
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_headers_test.cpp
  LIBS hevc_decoder_core TIMEOUT 300 FIXTURE hevc_stream_oracles)
target_include_directories(hevc_stream_headers_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_order_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_order_test.cpp
  LIBS hevc_decoder_core TIMEOUT 300 FIXTURE hevc_stream_oracles)
target_include_directories(hevc_stream_order_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_api_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_api_test.cpp
  LIBS hevc_decoder_core ${CMAKE_DL_LIBS})
target_include_directories(hevc_stream_api_test PRIVATE ${HEVC_TEST_DIR})
target_compile_definitions(hevc_stream_api_test PRIVATE HEVC_SHARED_LIB="$<TARGET_FILE:hevc_decoder>")
add_dependencies(hevc_stream_api_test hevc_decoder)
cvx_add_test(NAME hevc_stream_refusal_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_refusal_test.cpp
  LIBS hevc_decoder_core FIXTURE hevc_stream_oracles)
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
  LIBS hevc_decoder_core FIXTURE hevc_stream_oracles)
target_include_directories(hevc_stream_robust_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_entry_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_entry_test.cpp
  LIBS hevc_decoder_core FIXTURE hevc_stream_oracles)
target_include_directories(hevc_stream_entry_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_stream_md5_test LABEL "hevc;slow"
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_md5_test.cpp
  LIBS hevc_decoder_core TIMEOUT 600 FIXTURE hevc_stream_oracles)
target_include_directories(hevc_stream_md5_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
hevc_test_uses_tool(hevc_stream_md5_test)
# Header-only tools in rewritten x265 streams, against FFmpeg's decode of the same files.
add_executable(hevc_rewrite_headers ${HEVC_TEST_DIR}/rewrite_headers_main.cpp)
target_include_directories(hevc_rewrite_headers PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME hevc_make_rewritten_streams
  COMMAND bash ${HEVC_TEST_DIR}/make_rewritten_streams.sh ${CMAKE_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/tests/hevc/gen_rewritten $<TARGET_FILE:hevc_rewrite_headers>)
set_tests_properties(hevc_make_rewritten_streams PROPERTIES
  FIXTURES_SETUP hevc_rewritten_streams LABELS hevc TIMEOUT 120)
cvx_add_test(NAME hevc_stream_rewrite_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_rewrite_test.cpp
  LIBS hevc_decoder_core TIMEOUT 120 FIXTURE hevc_rewritten_streams)
target_include_directories(hevc_stream_rewrite_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
# Where FFmpeg 5.1 departs from the standard: libde265 as the oracle.
add_test(NAME hevc_make_dec265_streams
  COMMAND bash ${HEVC_TEST_DIR}/make_dec265_streams.sh ${CMAKE_BINARY_DIR}/tests/hevc/gen_dec265)
set_tests_properties(hevc_make_dec265_streams PROPERTIES
  FIXTURES_SETUP hevc_dec265_streams LABELS hevc TIMEOUT 300)
cvx_add_test(NAME hevc_stream_dec265_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_dec265_test.cpp
  LIBS hevc_decoder_core TIMEOUT 120 FIXTURE hevc_dec265_streams)
target_include_directories(hevc_stream_dec265_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
# PCM streams from the test stream writer, against FFmpeg's decode of the same files.
add_executable(hevc_write_pcm_streams ${HEVC_TEST_DIR}/write_pcm_streams_main.cpp)
target_include_directories(hevc_write_pcm_streams PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME hevc_make_pcm_streams
  COMMAND bash ${HEVC_TEST_DIR}/make_pcm_streams.sh ${CMAKE_BINARY_DIR}/tests/hevc/gen_pcm
    $<TARGET_FILE:hevc_write_pcm_streams>)
set_tests_properties(hevc_make_pcm_streams PROPERTIES
  FIXTURES_SETUP hevc_pcm_streams LABELS hevc TIMEOUT 120)
cvx_add_test(NAME hevc_stream_pcm_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_pcm_test.cpp
  LIBS hevc_decoder_core TIMEOUT 120 FIXTURE hevc_pcm_streams)
target_include_directories(hevc_stream_pcm_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
# P and B pictures from the test stream writer (long-term references, list
# modification, cabac_init_flag), against FFmpeg's decode of the same files.
add_executable(hevc_write_inter_streams ${HEVC_TEST_DIR}/write_inter_streams_main.cpp)
target_include_directories(hevc_write_inter_streams PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME hevc_make_inter_streams
  COMMAND bash ${HEVC_TEST_DIR}/make_inter_streams.sh ${CMAKE_BINARY_DIR}/tests/hevc/gen_inter
    $<TARGET_FILE:hevc_write_inter_streams>)
set_tests_properties(hevc_make_inter_streams PROPERTIES
  FIXTURES_SETUP hevc_inter_streams LABELS hevc TIMEOUT 120)
cvx_add_test(NAME hevc_stream_refs_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_refs_test.cpp
  LIBS hevc_decoder_core TIMEOUT 120 FIXTURE hevc_inter_streams)
target_include_directories(hevc_stream_refs_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
# PCM streams with slices, slice segments, tiles and WPP from the test stream
# writer, against FFmpeg's decode of the same files.
add_executable(hevc_write_slice_streams ${HEVC_TEST_DIR}/write_slice_streams_main.cpp)
target_include_directories(hevc_write_slice_streams PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME hevc_make_slice_streams
  COMMAND bash ${HEVC_TEST_DIR}/make_slice_streams.sh ${CMAKE_BINARY_DIR}/tests/hevc/gen_slices
    $<TARGET_FILE:hevc_write_slice_streams>)
set_tests_properties(hevc_make_slice_streams PROPERTIES
  FIXTURES_SETUP hevc_slice_streams LABELS hevc TIMEOUT 120)
cvx_add_test(NAME hevc_stream_slices_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_slices_test.cpp
  LIBS hevc_decoder_core TIMEOUT 120 FIXTURE hevc_slice_streams)
target_include_directories(hevc_stream_slices_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
