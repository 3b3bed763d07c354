# Decoder interface, decode module and the FFmpeg-based H.264 decoders.
foreach(variant "cvx_fake_avcodec;" "cvx_fake_avcodec_nobyname;FAKE_OMIT_FIND_BY_NAME")
  list(GET variant 0 lib)
  add_library(${lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_avcodec.cpp)
  set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  list(LENGTH variant n)
  if(n GREATER 1)
    list(GET variant 1 def)
    if(def)
      target_compile_definitions(${lib} PRIVATE ${def})
    endif()
  endif()
endforeach()

cvx_add_test(NAME media_decoder_tests LABEL media SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder_test.cpp
  LIBS corvanex_media Qt5::Core TIMEOUT 180 FIXTURE cvx_streams)
target_include_directories(media_decoder_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(media_decoder_tests PRIVATE CVX_STREAMS_DIR="${CVX_STREAMS_DIR}"
  CVX_FAKE_AVCODEC="$<TARGET_FILE:cvx_fake_avcodec>"
  CVX_FAKE_AVCODEC_NOBYNAME="$<TARGET_FILE:cvx_fake_avcodec_nobyname>")
add_dependencies(media_decoder_tests cvx_fake_avcodec cvx_fake_avcodec_nobyname)

