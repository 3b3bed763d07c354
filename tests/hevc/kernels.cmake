# Kernel table, CPU probe and portable pixel kernels.
# The pixel-kernel tests link the kernels alone, so they build and run whatever
# state the rest of the decoder is in.
set(HEVC_RECON_DIR ${CMAKE_SOURCE_DIR}/hevc_decoder/recon)
add_library(hevc_recon_kernels_test STATIC
  ${HEVC_RECON_DIR}/iqit_kernels.cpp ${HEVC_RECON_DIR}/intra_kernels.cpp ${HEVC_RECON_DIR}/inter_kernels.cpp
  ${HEVC_RECON_DIR}/filter_kernels.cpp ${HEVC_RECON_DIR}/dsp_portable.cpp ${HEVC_RECON_DIR}/recon_tables.cpp)
target_include_directories(hevc_recon_kernels_test PUBLIC ${CMAKE_SOURCE_DIR}/hevc_decoder)
target_link_libraries(hevc_recon_kernels_test PUBLIC bounded)
cvx_add_test(NAME hevc_dsp_table_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_dsp_table.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_kernels_residual_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_residual.cpp LIBS hevc_recon_kernels_test)
cvx_add_test(NAME hevc_kernels_intra_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_intra.cpp LIBS hevc_recon_kernels_test)
cvx_add_test(NAME hevc_kernels_inter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_inter.cpp LIBS hevc_recon_kernels_test)
cvx_add_test(NAME hevc_kernels_filter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_filter.cpp LIBS hevc_recon_kernels_test)
cvx_add_test(NAME hevc_recon_intra_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_intra.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_recon_inter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_inter.cpp LIBS hevc_decoder_core)
# Whole streams against FFmpeg (streams made at test time by make_recon_oracles.sh).
cvx_add_test(NAME hevc_recon_streams_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_streams.cpp LIBS hevc_decoder_core TIMEOUT 600)
target_include_directories(hevc_recon_streams_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_recon_filter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_filter.cpp LIBS hevc_decoder_core)
