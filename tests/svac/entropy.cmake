# Entropy decoding, CTU driver, worker pool, row wavefront, decode tool.
cvx_add_test(NAME svac_entropy_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/sbac_test.cpp ${SVAC_TEST_DIR}/sbac_agreement_test.cpp
          ${SVAC_TEST_DIR}/ctu_parse_test.cpp ${SVAC_TEST_DIR}/syntax_test.cpp
          ${SVAC_TEST_DIR}/ctu_driver_test.cpp
  LIBS svac_decoder_core svac3enc)
cvx_add_test(NAME svac_pool_test LABEL svac TIMEOUT 120
  SOURCES ${SVAC_TEST_DIR}/pool_test.cpp
  LIBS svac_decoder_core)
cvx_add_test(NAME svac_pcm_roundtrip_test LABEL svac TIMEOUT 120
  SOURCES ${SVAC_TEST_DIR}/pcm_roundtrip_test.cpp
  LIBS svac_decoder_core svac3enc)
cvx_add_test(NAME svac_row_wavefront_test LABEL svac TIMEOUT 120
  SOURCES ${SVAC_TEST_DIR}/row_wavefront_test.cpp ${SVAC_TEST_DIR}/library_test.cpp
  LIBS svac_decoder_core svac3enc)
cvx_add_test(NAME svac_decode_tool_test LABEL svac TIMEOUT 120
  SOURCES ${SVAC_TEST_DIR}/decode_tool_test.cpp ${CMAKE_SOURCE_DIR}/tools/hevc_decode/md5.cpp
  LIBS svac3enc)
target_include_directories(svac_decode_tool_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
target_compile_definitions(svac_decode_tool_test PRIVATE SVAC3_DECODE_TOOL="$<TARGET_FILE:svac3_decode>")
add_dependencies(svac_decode_tool_test svac3_decode)
cvx_add_test(NAME svac_thread_mode_test LABEL svac TIMEOUT 300
  SOURCES ${SVAC_TEST_DIR}/thread_mode_test.cpp
  LIBS svac_decoder_core svac3enc)
