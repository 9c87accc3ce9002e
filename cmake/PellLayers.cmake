# The build's layers. pell_add_layer(TARGET LAYER FOLDER [BELOW] [NATIVE_ONLY FILE...]) makes
# an object library of the .cpp files under FOLDER whose headers are included as
# "pell/LAYER/...", and which sees the headers of BELOW (and, through it, of every layer
# further down) and no others. NATIVE_ONLY names the files (relative to FOLDER) that the
# browser page's build leaves out: they call the native codecs or Linux's own system calls,
# which its WebAssembly build does not have; they stay out of the page's build and out of
# TARGET_pic, the position-independent archive that PELL_PIC_LAYERS asks for.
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

# pell_layer_settings(TARGET ROOT [BELOW...]): what every build of a layer shares.
function(pell_layer_settings target root)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ARGN)
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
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
  set(portable ${sources})
  list(REMOVE_ITEM portable ${arg_NATIVE_ONLY})
  if(EMSCRIPTEN)
    # The page's build: without the native-only files; an archive, so that the page takes
    # only the objects it calls; built only when the page links it.
    add_library(${target} STATIC EXCLUDE_FROM_ALL ${portable})
  else()
    add_library(${target} OBJECT ${sources})
  endif()
  pell_layer_settings(${target} ${root} ${arg_UNPARSED_ARGUMENTS})
  if(PELL_PIC_LAYERS AND NOT EMSCRIPTEN)
    # For the loader modules that other programs load (pixbuf/): the same portable sources
    # as position-independent code with hidden names, in an archive, so that a module takes
    # only the objects it calls and none of the codecs.
    add_library(${target}_pic STATIC EXCLUDE_FROM_ALL ${portable})
    set_target_properties(${target}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    set(below ${arg_UNPARSED_ARGUMENTS})
    list(TRANSFORM below APPEND _pic)
    pell_layer_settings(${target}_pic ${root} ${below})
  endif()
  set(PELL_LAYERS ${PELL_LAYERS} ${target} PARENT_SCOPE)
endfunction()

# pell_public_headers(LAYER FOLDER HEADER...): installs the named headers of FOLDER as
# include/pell/LAYER/HEADER, keeping any subfolder of the name.
function(pell_public_headers layer folder)
  foreach(header IN LISTS ARGN)
    get_filename_component(subfolder ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${folder}/${header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pell/${layer}/${subfolder} COMPONENT development)
  endforeach()
endfunction()
