# Kernel table, CPU probe and portable pixel kernels.
cvx_add_test(NAME hevc_dsp_table_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_dsp_table.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_kernels_residual_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_residual.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_kernels_intra_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_intra.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_kernels_inter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_inter.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_kernels_filter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_filter.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_recon_intra_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_intra.cpp LIBS hevc_decoder_core)
cvx_add_test(NAME hevc_recon_inter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_inter.cpp LIBS hevc_decoder_core)
# Whole streams against FFmpeg (streams made once per build tree by
# make_recon_oracles.sh, a log per stream under gen_recon/log).
add_test(NAME hevc_make_recon_oracles
  COMMAND bash ${HEVC_TEST_DIR}/make_recon_oracles.sh ${CMAKE_BINARY_DIR}/tests/hevc/gen_recon)
set_tests_properties(hevc_make_recon_oracles PROPERTIES
  FIXTURES_SETUP hevc_recon_oracles LABELS "hevc;slow" TIMEOUT 600)
cvx_add_test(NAME hevc_recon_streams_test LABEL "hevc;slow"
  SOURCES ${HEVC_TEST_DIR}/test_recon_streams.cpp LIBS hevc_decoder_core TIMEOUT 600 FIXTURE hevc_recon_oracles)
target_include_directories(hevc_recon_streams_test PRIVATE ${HEVC_TEST_DIR})
cvx_add_test(NAME hevc_recon_filter_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_recon_filter.cpp LIBS hevc_decoder_core)
# No object of the decoder outside simd/ holds VEX, SSSE3 or SSE4 code, and no
# SIMD object shares a symbol the linker could pick for portable callers (binutils).
add_library(hevc_vex_control OBJECT ${HEVC_TEST_DIR}/vex_control.cpp)
target_compile_options(hevc_vex_control PRIVATE -mavx)
add_test(NAME hevc_portable_objects_are_baseline
  COMMAND ${HEVC_TEST_DIR}/check_baseline_objects.sh $<TARGET_OBJECTS:hevc_vex_control> $<TARGET_OBJECTS:hevc_decoder_core>
  COMMAND_EXPAND_LISTS)
set_tests_properties(hevc_portable_objects_are_baseline PROPERTIES LABELS hevc)
# SIMD kernels against their portable twins (the twin harness of tests/support).
cvx_add_test(NAME hevc_kernels_twins_test LABEL hevc
  SOURCES ${HEVC_TEST_DIR}/test_kernels_twins.cpp LIBS hevc_decoder_core)
target_include_directories(hevc_kernels_twins_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# The corpus decoded with the kernels of the portable and of the probed table.
cvx_add_test(NAME hevc_kernels_decoder_test LABEL "hevc;slow"
  SOURCES ${HEVC_TEST_DIR}/test_kernels_decoder.cpp
  LIBS hevc_decoder_core)
target_include_directories(hevc_kernels_decoder_test PRIVATE ${HEVC_TEST_DIR} ${CMAKE_SOURCE_DIR}/tools/hevc_decode)
# The probe, the installers and the SSE2 kernels on a processor without SSE4.1
# or AVX (qemu-user's core2duo model, which faults on those instructions).
# Not in sanitizer builds: the emulator cannot hold their shadow memory
# and the run is killed before its first test.
if(NOT CVX_SANITIZE)
find_program(HEVC_QEMU_X86_64 qemu-x86_64)
if(NOT HEVC_QEMU_X86_64)
  set(HEVC_QEMU_X86_64 qemu-x86_64) # missing: the tests fail and name it
endif()
add_test(NAME hevc_probe_core2duo_table
  COMMAND ${HEVC_QEMU_X86_64} -cpu core2duo $<TARGET_FILE:hevc_dsp_table_test>)
add_test(NAME hevc_probe_core2duo_twins
  COMMAND ${HEVC_QEMU_X86_64} -cpu core2duo $<TARGET_FILE:hevc_kernels_twins_test>)
add_test(NAME hevc_probe_core2duo_decode
  COMMAND ${HEVC_QEMU_X86_64} -cpu core2duo $<TARGET_FILE:hevc_kernels_decoder_test>
          --gtest_filter=KernelChoice.BuffersAlignedTo16ButNot32DecodeLikePortable)
set_tests_properties(hevc_probe_core2duo_table hevc_probe_core2duo_twins hevc_probe_core2duo_decode
  PROPERTIES LABELS hevc ENVIRONMENT HEVC_EMULATED_CPU=core2duo TIMEOUT 120)
endif()
