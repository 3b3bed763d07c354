# cvx_decoder_library(NAME lib CORE core_lib MAP version_script EXPORT_SOURCE file
#                     [DIR source_dir])
# One decoder library in two forms over the same objects: a static core that
# white-box tests link, and the shared library that exports only what the
# version script names. Sources are globbed from the usual sub-folders, so a
# folder can grow without editing the caller; files under simd/ get their
# instruction-set flag from their name (one ISA per translation unit).
function(cvx_decoder_library)
  cmake_parse_arguments(D "" "NAME;CORE;MAP;EXPORT_SOURCE;DIR" "" ${ARGN})
  if(NOT D_DIR)
    set(D_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(globs)
  foreach(sub api stream entropy recon interp threads simd)
    list(APPEND globs ${D_DIR}/${sub}/*.cpp ${D_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  list(REMOVE_ITEM srcs ${D_EXPORT_SOURCE})

  foreach(src ${srcs})
    get_filename_component(name ${src} NAME)
    if(src MATCHES "/simd/")
      if(name MATCHES "avx2")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2")
      elseif(name MATCHES "avx")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx")
      elseif(name MATCHES "sse4")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
      elseif(name MATCHES "sse2")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse2")
      endif()
    endif()
  endforeach()

  add_library(${D_CORE} STATIC ${srcs})
  target_include_directories(${D_CORE} PUBLIC ${D_DIR} ${D_DIR}/api)
  find_package(Threads REQUIRED)
  target_link_libraries(${D_CORE} PUBLIC bounded Threads::Threads)
  set_target_properties(${D_CORE} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${D_NAME} SHARED ${D_EXPORT_SOURCE})
  target_link_libraries(${D_NAME} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${D_CORE}>" bounded Threads::Threads)
  target_include_directories(${D_NAME} PUBLIC ${D_DIR}/api)
  target_link_options(${D_NAME} PRIVATE -Wl,--version-script=${D_MAP})
  if(NOT CVX_SANITIZE)
    target_link_options(${D_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${D_NAME} PROPERTIES LINK_DEPENDS ${D_MAP}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()
