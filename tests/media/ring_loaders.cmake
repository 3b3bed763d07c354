# Frame ring and access-unit loaders.
cvx_add_test(NAME media_ring_tests LABEL media SOURCES ${CMAKE_CURRENT_LIST_DIR}/ring_test.cpp
  LIBS corvanex_media TIMEOUT 120)
target_include_directories(media_ring_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
