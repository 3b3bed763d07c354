# Pixel kernels of the H.265 decoder through the kernel table, portable and as probed.
if(TARGET hevc_decoder_core)
  add_executable(hevc_kernels_bench ${CMAKE_CURRENT_LIST_DIR}/hevc_kernels_bench.cpp)
  target_link_libraries(hevc_kernels_bench PRIVATE hevc_decoder_core benchmark::benchmark)
endif()
