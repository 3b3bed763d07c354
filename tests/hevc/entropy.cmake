# CABAC engine, syntax elements and the CTU pipeline.
cvx_add_test(NAME hevc_cabac_engine_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_cabac_engine.cpp LIBS hevc_decoder_core)
target_include_directories(hevc_cabac_engine_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_entropy_parse_test LABEL "hevc;slow"
  SOURCES ${HEVC_TEST_DIR}/test_entropy_parse.cpp LIBS hevc_decoder_core TIMEOUT 300
  FIXTURE hevc_stream_oracles)
target_include_directories(hevc_entropy_parse_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_entropy_qp_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_entropy_qp.cpp LIBS hevc_decoder_core)
target_include_directories(hevc_entropy_qp_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_entropy_units_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_entropy_units.cpp LIBS hevc_decoder_core)
target_include_directories(hevc_entropy_units_test PRIVATE ${HEVC_TEST_DIR})
