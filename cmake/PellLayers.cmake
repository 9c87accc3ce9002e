# The build's layers. pell_add_layer(TARGET LAYER FOLDER [BELOW] [NATIVE_ONLY FILE...]) makes
# an object library of the .cpp files under FOLDER whose headers are included as
# "pell/LAYER/...", and which sees the headers of BELOW (and, through it, of every layer
# further down) and no others. NATIVE_ONLY names the files (relative to FOLDER) that the
# browser page's build leaves out: they call the native codecs or Linux's own system calls,
# which its WebAssembly build does not have.
set(PELL_LAYERS "")

# pell_layer_root(LAYER FOLDER VARIABLE): sets VARIABLE to the folder of the build tree
# through which FOLDER's headers are reached as "pell/LAYER/...".
function(pell_layer_root layer folder variable)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root}/pell)
  set(link ${root}/pell/${layer})
  # A build tree made before the folder moved holds a link to where it was.
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target)
    if(NOT target STREQUAL ${CMAKE_SOURCE_DIR}/${folder})
      file(REMOVE ${link})
    endif()
  endif()
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  set(${variable} ${root} PARENT_SCOPE)
endfunction()

function(pell_add_layer target layer folder)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "NATIVE_ONLY")
  pell_layer_root(${layer} ${folder} root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(TRANSFORM arg_NATIVE_ONLY PREPEND ${CMAKE_SOURCE_DIR}/${folder}/)
  # A file moved or renamed would otherwise slip back into the page's build unnoticed.
  foreach(file IN LISTS arg_NATIVE_ONLY)
    if(NOT file IN_LIST sources)
      message(FATAL_ERROR "${target}: NATIVE_ONLY names ${file}, which is not one of its sources")
    endif()
  endforeach()
  if(EMSCRIPTEN)
    # The page's build: without the native-only files; an archive, so that the page takes
    # only the objects it calls; built only when the page links it.
    list(REMOVE_ITEM sources ${arg_NATIVE_ONLY})
    add_library(${target} STATIC EXCLUDE_FROM_ALL ${sources})
  else()
    add_library(${target} OBJECT ${sources})
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(arg_UNPARSED_ARGUMENTS)
    target_link_libraries(${target} PUBLIC ${arg_UNPARSED_ARGUMENTS})
  endif()
  set_target_properties(${target} PROPERTIES PELL_LAYER_ROOT ${root} PELL_LAYER_BELOW "${arg_UNPARSED_ARGUMENTS}")
  set(PELL_LAYERS ${PELL_LAYERS} ${target} PARENT_SCOPE)
endfunction()

# pell_module_toolkit(VARIABLE): sets VARIABLE to the library that a loadable module (the
# Python module, the image loader) links: the shared pelltoolkit where the build makes one,
# else pelltoolkit_pic, the same layers compiled once more as position-independent code (the
# programs keep their own objects). The module keeps the library's symbols to itself.
function(pell_module_toolkit variable)
  if(PELL_SHARED_LIBRARY)
    set(${variable} pelltoolkit PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET pelltoolkit_pic)
    add_library(pelltoolkit_pic STATIC EXCLUDE_FROM_ALL)
    foreach(layer IN LISTS PELL_LAYERS)
      get_target_property(sources ${layer} SOURCES)
      get_target_property(root ${layer} PELL_LAYER_ROOT)
      get_target_property(below ${layer} PELL_LAYER_BELOW)
      add_library(${layer}_pic OBJECT EXCLUDE_FROM_ALL ${sources})
      set_target_properties(${layer}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON
        COMPILE_OPTIONS "$<TARGET_PROPERTY:${layer},COMPILE_OPTIONS>")
      target_include_directories(${layer}_pic PUBLIC ${root})
      target_compile_features(${layer}_pic PUBLIC cxx_std_20)
      foreach(lower IN LISTS below)
        target_link_libraries(${layer}_pic PUBLIC ${lower}_pic)
      endforeach()
      target_link_libraries(pelltoolkit_pic PRIVATE ${layer}_pic)
    endforeach()
    target_link_libraries(pelltoolkit_pic INTERFACE pell_decode_pic pell_extras_pic)
    # The codecs' shared libraries: their archives are not position-independent.
    target_link_libraries(pelltoolkit_pic INTERFACE
      ${JPEG_LIBRARIES} ${GIF_LIBRARIES} ${PNG_LIBRARIES} ${PELL_DEFLATE_LIBRARY})
    set_target_properties(pelltoolkit_pic PROPERTIES LINKER_LANGUAGE CXX)
  endif()
  set(${variable} pelltoolkit_pic PARENT_SCOPE)
endfunction()

# pell_public_headers(LAYER FOLDER HEADER...): installs the named headers of FOLDER as
# include/pell/LAYER/HEADER, keeping any subfolder of the name.
function(pell_public_headers layer folder)
  foreach(header IN LISTS ARGN)
    get_filename_component(subfolder ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${folder}/${header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pell/${layer}/${subfolder})
  endforeach()
endfunction()
