# The SVAC3 wrapper and file playback over a scripted stand-in library.
cvx_add_test(NAME media_svac3_tests LABEL media TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/svac3_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TestFrameSink.h
          ${CMAKE_CURRENT_LIST_DIR}/Svac3StandIn.h
  LIBS corvanex_media)
target_include_directories(media_svac3_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
