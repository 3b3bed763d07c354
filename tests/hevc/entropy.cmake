# CABAC engine, syntax elements and the CTU pipeline.
cvx_add_test(NAME hevc_cabac_engine_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_cabac_engine.cpp LIBS hevc_decoder_core)
