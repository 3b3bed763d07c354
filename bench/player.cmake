# H.264 decode and live-pipeline rates beside FFmpeg's own decode, and the
# frame hand-over against memcpy. Needs an X server (the hand-over's widget).
if(TARGET corvanex_ui)
  add_executable(player_bench ${CMAKE_CURRENT_LIST_DIR}/player_bench.cpp)
  target_link_libraries(player_bench PRIVATE corvanex_ui corvanex_media benchmark::benchmark)
  target_compile_definitions(player_bench PRIVATE
    CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CVX_BENCH_STREAMS_DIR="${CMAKE_BINARY_DIR}/bench-streams")
endif()
