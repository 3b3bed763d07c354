# Pixel kernels of the H.265 decoder, each SIMD twin against its portable
# kernel, and whole-decoder pictures per second with SIMD off and on.
if(TARGET hevc_decoder_core AND CVX_BUILD_TESTS)
  add_executable(hevc_kernels_bench ${CMAKE_CURRENT_LIST_DIR}/hevc_kernels_bench.cpp)
  target_link_libraries(hevc_kernels_bench PRIVATE hevc_decoder_core benchmark::benchmark)
  target_compile_definitions(hevc_kernels_bench PRIVATE CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The stream tests' decoder wrapper and readers (the test-support library).
  target_link_libraries(hevc_kernels_bench PRIVATE cvx_test_hevc)
endif()
