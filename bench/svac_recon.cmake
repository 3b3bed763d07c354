# SVAC3 reconstruction, interpolation and loop filters: SSE4.1 slots against
# their portable twins, and recon + filters of a crafted 1920x1088 picture.
if(TARGET svac_decoder_core)
  add_executable(svac_recon_bench ${CMAKE_CURRENT_LIST_DIR}/svac_recon_bench.cpp)
  target_include_directories(svac_recon_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/svac)
  target_link_libraries(svac_recon_bench PRIVATE svac_decoder_core benchmark::benchmark)
endif()
