# Frame ring and access-unit loaders.
cvx_add_test(NAME media_ring_tests LABEL media SOURCES ${CMAKE_CURRENT_LIST_DIR}/ring_test.cpp
  LIBS corvanex_media TIMEOUT 120)
target_include_directories(media_ring_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})

cvx_add_test(NAME media_loader_tests LABEL media SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
  LIBS corvanex_media TIMEOUT 180 FIXTURE cvx_streams)
target_include_directories(media_loader_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(media_loader_tests PRIVATE CVX_STREAMS_DIR="${CVX_STREAMS_DIR}")
