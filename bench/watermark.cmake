# Watermark reader benchmark. It marks its pictures with the tests' embedder
# (tests/watermark defines that target, so it needs the test build).
if(TARGET watermark AND CVX_BUILD_TESTS)
  add_executable(watermark_bench ${CMAKE_CURRENT_LIST_DIR}/watermark_bench.cpp)
  target_link_libraries(watermark_bench PRIVATE watermark watermark_test_embedder benchmark::benchmark)
endif()
