# The SVAC3 wrapper and file playback over a scripted stand-in library.
cvx_add_test(NAME media_svac3_tests LABEL media TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/svac3_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h
          ${CMAKE_SOURCE_DIR}/tests/support/Svac3StandIn.h ${CMAKE_SOURCE_DIR}/tests/live/tsan_qt_suppressions.cpp
  LIBS corvanex_media)
target_include_directories(media_svac3_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
# The same player with the real svac_decoder, over streams of the project's
# test-stream writer.
if(TARGET svac_decoder AND TARGET svac3enc)
  cvx_add_test(NAME media_svac3_library_tests LABEL media TIMEOUT 120
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/svac3_library_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h
            ${CMAKE_SOURCE_DIR}/tests/live/tsan_qt_suppressions.cpp
    LIBS corvanex_media svac3enc)
  target_include_directories(media_svac3_library_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
endif()
# The same kind of stream as a file, for the shell's window tests.
if(TARGET svac3enc)
  add_executable(svac3_gop_writer ${CMAKE_CURRENT_LIST_DIR}/svac3_gop_writer.cpp)
  target_link_libraries(svac3_gop_writer PRIVATE svac3enc)
endif()
