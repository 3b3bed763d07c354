# SVAC3 plane kernels (portable, SSE2, AVX) and the byte-stream call cost at
# several chunk sizes on a writer-made PCM stream. The writer library is
# defined under tests/, after this folder, hence the deferred definition.
function(cvx_svac_stream_bench)
  if(TARGET svac_decoder_core AND TARGET svac3enc)
    find_package(benchmark REQUIRED)
    add_executable(svac_stream_bench ${CMAKE_SOURCE_DIR}/bench/svac_stream_bench.cpp)
    target_link_libraries(svac_stream_bench PRIVATE svac_decoder_core svac3enc cvx_test_svac3 benchmark::benchmark)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL cvx_svac_stream_bench)
