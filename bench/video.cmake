# Renderer paint cost (upload + draw) and how long a paint keeps the frame's
# mutex from the player's thread, under whatever OpenGL the display offers
# (Mesa's software renderer in CI: for regressions only). Needs an X server.
if(TARGET corvanex_ui)
  add_executable(video_bench ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp)
  target_link_libraries(video_bench PRIVATE corvanex_ui benchmark::benchmark)
  cvx_copy_shaders(video_bench)
endif()
