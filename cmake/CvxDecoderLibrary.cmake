# cvx_decoder_library(NAME lib CORE core_lib MAP version_script EXPORT_SOURCE file
#                     [DIR source_dir] [SSE2 files...] [SSE41 files...] [AVX files...]
#                     [AVX2 files...])
# One decoder library in two forms over the same objects: a static core that
# white-box tests link, and the shared library that exports only what the
# version script names. Portable sources are globbed from the usual
# sub-folders, so a folder can grow without editing the caller, and are built
# for baseline x86-64. SIMD sources (names relative to DIR/simd) are listed per
# instruction set and each list alone gets its flag, so no SIMD code reaches
# the portable objects whatever a file is called.
function(cvx_decoder_library)
  cmake_parse_arguments(D "" "NAME;CORE;MAP;EXPORT_SOURCE;DIR" "SSE2;SSE41;AVX;AVX2" ${ARGN})
  if(NOT D_DIR)
    set(D_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(globs)
  foreach(sub api stream entropy recon interp threads)
    list(APPEND globs ${D_DIR}/${sub}/*.cpp ${D_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  list(REMOVE_ITEM srcs ${D_EXPORT_SOURCE})

  foreach(isa SSE2 SSE41 AVX AVX2)
    set(flag_SSE2 -msse2)
    set(flag_SSE41 -msse4.1)
    set(flag_AVX -mavx)
    set(flag_AVX2 -mavx2)
    set(files ${D_${isa}})
    list(TRANSFORM files PREPEND ${D_DIR}/simd/)
    if(files)
      set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS "${flag_${isa}}")
      list(APPEND srcs ${files})
    endif()
  endforeach()
  file(GLOB simd_on_disk ${D_DIR}/simd/*.cpp ${D_DIR}/simd/*.c)
  foreach(f ${simd_on_disk})
    if(NOT f IN_LIST srcs)
      message(FATAL_ERROR "${f} is in no instruction-set list of ${D_NAME}")
    endif()
  endforeach()

  add_library(${D_CORE} STATIC ${srcs})
  target_include_directories(${D_CORE} PUBLIC ${D_DIR} ${D_DIR}/api)
  find_package(Threads REQUIRED)
  target_link_libraries(${D_CORE} PUBLIC bounded codec_common Threads::Threads)
  set_target_properties(${D_CORE} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${D_NAME} SHARED ${D_EXPORT_SOURCE})
  target_link_libraries(${D_NAME} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${D_CORE}>" codec_common bounded Threads::Threads)
  target_include_directories(${D_NAME} PUBLIC ${D_DIR}/api)
  target_link_options(${D_NAME} PRIVATE -Wl,--version-script=${D_MAP})
  if(NOT CVX_SANITIZE)
    target_link_options(${D_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${D_NAME} PROPERTIES LINK_DEPENDS ${D_MAP}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()
