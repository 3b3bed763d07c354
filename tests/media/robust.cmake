# Random and damaged input through the loaders and the stream controller.
cvx_add_test(NAME media_robust_tests LABEL media SOURCES ${CMAKE_CURRENT_LIST_DIR}/robust_test.cpp
  LIBS corvanex_media TIMEOUT 120 FIXTURE cvx_streams)
target_include_directories(media_robust_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(media_robust_tests PRIVATE CVX_STREAMS_DIR="${CVX_STREAMS_DIR}")
