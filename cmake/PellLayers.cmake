# The build's layers. pell_add_layer(TARGET LAYER FOLDER [BELOW]) makes an object library of
# the .cpp files under FOLDER whose headers are included as "pell/LAYER/...", and which sees
# the headers of BELOW (and, through it, of every layer further down) and no others.
set(PELL_LAYERS "")

# pell_layer_root(LAYER FOLDER VARIABLE): sets VARIABLE to the folder of the build tree
# through which FOLDER's headers are reached as "pell/LAYER/...".
function(pell_layer_root layer folder variable)
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root}/pell)
  if(NOT EXISTS ${root}/pell/${layer})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/pell/${layer} SYMBOLIC)
  endif()
  set(${variable} ${root} PARENT_SCOPE)
endfunction()

function(pell_add_layer target layer folder)
  pell_layer_root(${layer} ${folder} root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ARGC GREATER 3)
    target_link_libraries(${target} PUBLIC ${ARGV3})
  endif()
  set(PELL_LAYERS ${PELL_LAYERS} ${target} PARENT_SCOPE)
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
