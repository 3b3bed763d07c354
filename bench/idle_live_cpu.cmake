# CPU time of an idle live view: the local board streams at 25 frames/s and
# the receiver hands each unit to a consumer on the main thread's event loop.
# Reported as CPU milliseconds per wall second; compare builds side by side.
if(TARGET corvanex_live AND TARGET cvx_local_board)
  add_executable(idle_live_cpu_bench ${CMAKE_CURRENT_LIST_DIR}/idle_live_cpu_bench.cpp)
  target_link_libraries(idle_live_cpu_bench PRIVATE corvanex_live cvx_local_board benchmark::benchmark)
endif()
