# Live reception: units/s and per-unit latency from the local board's send to
# the unit's signal, against a plain receive loop on the same stream.
# The local board comes from tests/support, so this needs the test build.
if(TARGET corvanex_live AND CVX_BUILD_TESTS)
  add_executable(live_bench ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp)
  target_link_libraries(live_bench PRIVATE corvanex_live cvx_local_board benchmark::benchmark)
endif()
