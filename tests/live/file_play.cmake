# File playback started through the facade, over the SVAC3 stand-in library.
cvx_add_test(NAME live_file_play_tests LABEL live TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/file_play_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h
          ${CMAKE_CURRENT_SOURCE_DIR}/tsan_qt_suppressions.cpp
  LIBS corvanex_live corvanex_media)
target_include_directories(live_file_play_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/media ${CMAKE_SOURCE_DIR}/tests/support)
