# Reconstruction, interpolation and loop filters.
cvx_add_test(NAME svac_recon_kernels_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/recon_tables_test.cpp ${SVAC_TEST_DIR}/iqit_test.cpp
          ${SVAC_TEST_DIR}/intra_kernels_test.cpp ${SVAC_TEST_DIR}/recon_twins_test.cpp
  LIBS svac_decoder_core)
cvx_add_test(NAME svac_interp_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/interp_test.cpp
  LIBS svac_decoder_core)
cvx_add_test(NAME svac_recon_drivers_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/intra_pred_test.cpp ${SVAC_TEST_DIR}/inter_pred_test.cpp
          ${SVAC_TEST_DIR}/deblock_test.cpp ${SVAC_TEST_DIR}/sao_test.cpp
          ${SVAC_TEST_DIR}/recon_twin_registry_test.cpp ${SVAC_TEST_DIR}/rect_recon_test.cpp
  LIBS svac_decoder_core)
cvx_add_test(NAME svac_recon_e2e_test LABEL svac TIMEOUT 120
  SOURCES ${SVAC_TEST_DIR}/recon_e2e_test.cpp
  LIBS svac_decoder_core svac3enc)
