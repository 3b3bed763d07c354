# The SVAC3 wrapper and file playback over a scripted stand-in library.
cvx_add_test(NAME media_svac3_tests LABEL media TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/svac3_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h
          ${CMAKE_SOURCE_DIR}/tests/support/Svac3StandIn.h
  LIBS corvanex_media)
target_include_directories(media_svac3_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
# One stream of each kind file playback must show whole, with the decode
# tool's pictures of it (the oracle), for the media and the window tests.
if(TARGET svac3enc AND TARGET svac3_decode)
  add_executable(svac3_stream_kinds ${CMAKE_CURRENT_LIST_DIR}/svac3_stream_kinds.cpp)
  target_link_libraries(svac3_stream_kinds PRIVATE svac3enc)
  set(CVX_SVAC3_KINDS_DIR ${CMAKE_BINARY_DIR}/tests/media/svac3_kinds CACHE INTERNAL "SVAC3 stream kinds and their oracle")
  add_test(NAME media_make_svac3_kinds
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make_svac3_kinds.sh $<TARGET_FILE:svac3_stream_kinds>
            $<TARGET_FILE:svac3_decode> ${CVX_SVAC3_KINDS_DIR})
  set_tests_properties(media_make_svac3_kinds PROPERTIES FIXTURES_SETUP svac3_kinds LABELS "media;app;live" TIMEOUT 120)
endif()
# The same player with the real svac_decoder, over streams of the project's
# test-stream writer.
if(TARGET svac_decoder AND TARGET svac3enc AND TARGET svac3_decode)
  cvx_add_test(NAME media_svac3_library_tests LABEL media TIMEOUT 300 FIXTURE svac3_kinds
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/svac3_library_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/TestFrameSink.h
            ${CMAKE_SOURCE_DIR}/tests/support/Svac3Kinds.h
    LIBS corvanex_media svac3enc)
  target_include_directories(media_svac3_library_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(media_svac3_library_tests PRIVATE CVX_SVAC3_KINDS_DIR="${CVX_SVAC3_KINDS_DIR}")
endif()
# The same kind of stream as a file, for the shell's window tests.
if(TARGET svac3enc)
  add_executable(svac3_gop_writer ${CMAKE_CURRENT_LIST_DIR}/svac3_gop_writer.cpp)
  target_link_libraries(svac3_gop_writer PRIVATE svac3enc)
endif()
