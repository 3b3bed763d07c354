# Live reception: units/s and per-unit latency from the local board's send to
# the unit's signal, against a plain receive loop on the same stream.
# The local board is the board simulator of tools/board_sim.
if(TARGET corvanex_live AND TARGET cvx_local_board)
  add_executable(live_bench ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp)
  target_link_libraries(live_bench PRIVATE corvanex_live cvx_local_board benchmark::benchmark)
endif()
