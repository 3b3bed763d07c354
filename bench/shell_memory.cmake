# The program's memory over repeated logins and channel switches (a reading
# per cycle, nothing asserted); bench/shell_memory.sh runs it against the
# stand-in board on port 80.
if(TARGET corvanex_app AND CVX_BUILD_TESTS)
  add_executable(shell_memory ${CMAKE_CURRENT_LIST_DIR}/shell_memory.cpp)
  cvx_qt_target(shell_memory)
  target_link_libraries(shell_memory PRIVATE corvanex_app cvx_test_support_qt)
  cvx_copy_shaders(shell_memory)
endif()
