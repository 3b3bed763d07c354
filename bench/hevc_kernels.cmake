# Pixel kernels of the H.265 decoder, each SIMD twin against its portable
# kernel, and whole-decoder pictures per second with SIMD off and on.
if(TARGET hevc_decoder_core)
  add_executable(hevc_kernels_bench ${CMAKE_CURRENT_LIST_DIR}/hevc_kernels_bench.cpp)
  target_link_libraries(hevc_kernels_bench PRIVATE hevc_decoder_core benchmark::benchmark)
  target_compile_definitions(hevc_kernels_bench PRIVATE CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The stream tests' decoder wrapper and readers, rather than copies of them.
  target_link_libraries(hevc_kernels_bench PRIVATE cvx_tool_support)
  target_include_directories(hevc_kernels_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/hevc)
  target_compile_definitions(hevc_kernels_bench PRIVATE CVX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    CVX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
