# Library shell, handle and memory manager, CPU probe, kernel table, plane
# kernels, bit reader, NAL layer, headers, DPB.
cvx_add_test(NAME svac_api_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/api_test.cpp
  LIBS svac_decoder_core ${CMAKE_DL_LIBS})
target_compile_definitions(svac_api_test PRIVATE
  SVAC_SHARED_LIB="$<TARGET_FILE:svac_decoder>")
add_dependencies(svac_api_test svac_decoder)

cvx_add_test(NAME svac_kernel_table_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/kernel_table_test.cpp ${SVAC_TEST_DIR}/plane_kernels_test.cpp
          ${SVAC_TEST_DIR}/plane_twins_test.cpp
  LIBS svac_decoder_core)
target_include_directories(svac_kernel_table_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

cvx_add_test(NAME svac_headers_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/headers_test.cpp
  LIBS svac_decoder_core svac3enc)

cvx_add_test(NAME svac_picture_flow_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/picture_flow_test.cpp
  LIBS svac_decoder_core svac3enc)

cvx_add_test(NAME svac_dpb_test LABEL svac
  SOURCES ${SVAC_TEST_DIR}/dpb_test.cpp
  LIBS svac_decoder_core svac3enc)

cvx_add_test(NAME svac_stream_robustness_test LABEL svac TIMEOUT 120
  SOURCES ${SVAC_TEST_DIR}/stream_robustness_test.cpp
  LIBS svac_decoder_core svac3enc)
