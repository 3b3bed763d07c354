# Slice-data parse throughput of the H.265 decoder (reconstruction skipped).
if(TARGET hevc_decoder_core)
  add_executable(hevc_entropy_bench ${CMAKE_CURRENT_LIST_DIR}/hevc_entropy_bench.cpp)
  target_link_libraries(hevc_entropy_bench PRIVATE hevc_decoder_core benchmark::benchmark)
  target_compile_definitions(hevc_entropy_bench PRIVATE HEVC_BENCH_DIR="${CMAKE_BINARY_DIR}/bench/hevc")
  # The stream tests' decoder wrapper and readers, rather than copies of them.
  target_link_libraries(hevc_entropy_bench PRIVATE cvx_tool_support)
  target_include_directories(hevc_entropy_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/hevc)
  target_compile_definitions(hevc_entropy_bench PRIVATE CVX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    CVX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
