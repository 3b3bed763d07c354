# Worker pool: thread type 1 against thread type 0 and FFmpeg. The x265
# streams with several slices and the two-layer pieces are made at test time.
add_test(NAME hevc_make_thread_streams
  COMMAND bash ${HEVC_TEST_DIR}/make_thread_streams.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/tests/hevc/gen_threads)
set_tests_properties(hevc_make_thread_streams PROPERTIES
  FIXTURES_SETUP hevc_thread_streams LABELS hevc TIMEOUT 300)
cvx_add_test(NAME hevc_stream_threads_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/hevc_stream_threads_test.cpp
  LIBS hevc_decoder_core TIMEOUT 300 FIXTURE hevc_thread_streams hevc_stream_oracles)
target_include_directories(hevc_stream_threads_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
cvx_add_test(NAME test_threads_pool LABEL "hevc;slow"
  SOURCES ${HEVC_TEST_DIR}/test_threads_pool.cpp
  LIBS hevc_decoder_core)
