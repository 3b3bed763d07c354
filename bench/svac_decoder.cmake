# SVAC3 decode rate of writer-made 1080p streams, thread type 0 against the
# worker pool with 2, 3 and 4 threads (the writer lives with the tests).
if(TARGET svac_decoder_core AND CVX_BUILD_TESTS)
  add_executable(svac_decoder_bench ${CMAKE_CURRENT_LIST_DIR}/svac_decoder_bench.cpp)
  target_link_libraries(svac_decoder_bench PRIVATE svac_decoder_core svac3enc cvx_test_svac3 benchmark::benchmark)
endif()
