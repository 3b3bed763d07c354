# Slice-data parse throughput of the H.265 decoder (reconstruction skipped).
if(TARGET hevc_decoder_core AND CVX_BUILD_TESTS)
  add_executable(hevc_entropy_bench ${CMAKE_CURRENT_LIST_DIR}/hevc_entropy_bench.cpp)
  target_link_libraries(hevc_entropy_bench PRIVATE hevc_decoder_core benchmark::benchmark)
  target_compile_definitions(hevc_entropy_bench PRIVATE HEVC_BENCH_DIR="${CMAKE_BINARY_DIR}/bench/hevc")
  # The stream tests' decoder wrapper and readers (the test-support library).
  target_link_libraries(hevc_entropy_bench PRIVATE cvx_test_hevc)
endif()
