# Installs the built toolkit into a fresh prefix, moves the prefix elsewhere, and builds the
# example programs against it as an outside project would: through find_package(pell), and
# one through pkg-config; then runs them.
#   cmake -DPELL_BUILD_DIR=... -DPELL_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DCXX_COMPILER=... [-DCONSUMER_FLAGS=...] -P install_check.cmake
# CONSUMER_FLAGS are compile and link flags that a program linking this build needs (the
# sanitizers' run-time libraries in a sanitized build).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}")
  endif()
endfunction()

# An install from a build that lacks a file it takes (as after building pellcvt alone) stops
# before it copies anything: the same install script, with pelltool said to be elsewhere.
file(READ ${PELL_BUILD_DIR}/cmake_install.cmake script)
string(REPLACE "${PELL_BUILD_DIR}/pelltool;" "${WORK_DIR}/unbuilt/pelltool;" script "${script}")
string(REPLACE "${PELL_BUILD_DIR}/pelltool)" "${WORK_DIR}/unbuilt/pelltool)" script "${script}")
file(WRITE ${WORK_DIR}/incomplete_install.cmake "${script}")
execute_process(COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/half -P ${WORK_DIR}/incomplete_install.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0 OR NOT out MATCHES "not built:[ \n]+[^\n]*unbuilt/pelltool;" OR NOT out MATCHES "cmake[ \n]+--build" OR EXISTS ${WORK_DIR}/half)
  message(FATAL_ERROR "an install from an incomplete build: exit ${result}, ${out}")
endif()

# Installed under one name and used under another: nothing installed may hold the prefix.
run(${CMAKE_COMMAND} --install ${PELL_BUILD_DIR} --prefix ${WORK_DIR}/first)
file(RENAME ${WORK_DIR}/first ${prefix})
foreach(installed include/pell/toolkit/image_header.h include/pell/extras/fractal.h
        include/pell/platform/memory.h include/pell/services/console.h
        include/pell/decode/tqf16_decoder.h include/pell/decode/tqf16/format.h
        include/pell/decode/tqf16/writer.h include/pell/toolkit/image_procs/png_proc.h
        include/pell/toolkit/colours/colours.h include/pell/toolkit/colours/rgb_image.h)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# Every public header marks its declarations for export (pell/platform/export.h), or the
# shared library would hide them from the programs that include it.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/pell/*.h)
foreach(header IN LISTS headers)
  file(READ ${prefix}/include/${header} text)
  if(NOT header STREQUAL "pell/platform/export.h" AND NOT text MATCHES "\nPELL_PUBLIC_API_BEGIN\n.*\nPELL_PUBLIC_API_END\n")
    message(FATAL_ERROR "${header} declares nothing between PELL_PUBLIC_API_BEGIN and PELL_PUBLIC_API_END")
  endif()
endforeach()
# The program's own headers and the procedures' internal helpers stay inside the build.
foreach(private include/pell/converter/driver.h include/pell/toolkit/image_procs/standard_form.h
        include/pell/pelltool/batch_convert.h include/pell/toolkit/colours/median_cut.h
        include/pell/toolkit/colours/nearest_colour.h)
  if(EXISTS ${prefix}/${private})
    message(FATAL_ERROR "installed, though private: ${private}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${PELL_SOURCE_DIR}/examples -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer -j2)
run(${WORK_DIR}/consumer/render_julia ${WORK_DIR}/julia.bmp)
file(SIZE ${WORK_DIR}/julia.bmp size)
if(NOT size GREATER 768000)
  message(FATAL_ERROR "render_julia wrote ${size} bytes")
endif()
# The library's name road writes what pelltool writes, PNG included, and says why it cannot.
run(${WORK_DIR}/consumer/render_julia ${WORK_DIR}/julia.PNG)
file(READ ${WORK_DIR}/julia.PNG signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "render_julia julia.PNG wrote no PNG file (${signature})")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer/render_julia ${WORK_DIR}/julia.tga
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE errors)
if(result EQUAL 0 OR NOT errors MATCHES "cannot write .*julia.tga: no format .*\\.PNG" OR EXISTS ${WORK_DIR}/julia.tga)
  message(FATAL_ERROR "render_julia julia.tga: exit ${result}, said: ${errors}")
endif()

# pkg-config, from the moved prefix.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pcFile ${prefix}/*/pell.pc)
get_filename_component(pcFolder "${pcFile}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pcFolder}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs pell RESULT_VARIABLE result
  OUTPUT_VARIABLE flags ERROR_VARIABLE errors OUTPUT_STRIP_TRAILING_WHITESPACE)
string(FIND "${flags}" "-I${prefix}/" atPrefix)
if(NOT result EQUAL 0 OR NOT atPrefix EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs pell: ${flags}${errors}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(consumerFlags UNIX_COMMAND "${CONSUMER_FLAGS}")
run(${CXX_COMPILER} -std=c++20 ${consumerFlags} -o ${WORK_DIR}/render_julia_pc
    ${PELL_SOURCE_DIR}/examples/render_julia.cpp ${flags})
run(${WORK_DIR}/render_julia_pc ${WORK_DIR}/julia_pc.jpg)
file(READ ${WORK_DIR}/julia_pc.jpg signature LIMIT 3 HEX)
if(NOT signature STREQUAL "ffd8ff")
  message(FATAL_ERROR "the pkg-config build wrote no JPEG file (${signature})")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
