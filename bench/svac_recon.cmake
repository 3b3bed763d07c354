# SVAC3 reconstruction, interpolation and loop filters: SSE4.1 slots against
# their portable twins, and recon + filters of a crafted 1920x1088 picture.
if(TARGET svac_decoder_core AND CVX_BUILD_TESTS)
  add_executable(svac_recon_bench ${CMAKE_CURRENT_LIST_DIR}/svac_recon_bench.cpp)
  # The recon fixture of the tests (the test-support library).
  target_link_libraries(svac_recon_bench PRIVATE svac_decoder_core cvx_test_svac3 benchmark::benchmark)
endif()
