# Frame ring throughput against memcpy, and access-unit loader scan rate
# against FFmpeg's own parsers on the same 1080p streams (made at start by
# tests/support/make_streams.sh --large into the build tree).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(CVX_BENCH_AVCODEC IMPORTED_TARGET libavcodec libavutil)
endif()
if(TARGET corvanex_media AND CVX_BENCH_AVCODEC_FOUND)
  add_executable(media_pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/media_pipeline_bench.cpp)
  target_link_libraries(media_pipeline_bench PRIVATE corvanex_media PkgConfig::CVX_BENCH_AVCODEC benchmark::benchmark)
  target_compile_definitions(media_pipeline_bench PRIVATE
    CVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CVX_BENCH_STREAMS_DIR="${CMAKE_BINARY_DIR}/bench-streams")
endif()
