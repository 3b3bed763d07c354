# CPU time and wake-ups of an idle live view: the local board streams at 25
# frames/s; once into a consumer on the main thread's event loop, once through
# the whole live view down to the player and the frame hand-over. Reported
# per wall second; compare builds side by side.
if(TARGET corvanex_live AND TARGET cvx_local_board)
  add_executable(idle_live_cpu_bench ${CMAKE_CURRENT_LIST_DIR}/idle_live_cpu_bench.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h)
  set_target_properties(idle_live_cpu_bench PROPERTIES AUTOMOC ON)
  target_include_directories(idle_live_cpu_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(idle_live_cpu_bench PRIVATE corvanex_live corvanex_media cvx_local_board benchmark::benchmark)
endif()
