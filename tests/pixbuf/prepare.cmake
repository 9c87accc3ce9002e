# Makes what the loader's tests need, in WORK_DIR: a loaders cache that lists only the built
# module (for GDK_PIXBUF_MODULE_FILE), checked to list it by name, type and extension, and a
# MIME database of the TQF16 type alone (for XDG_DATA_DIRS=WORK_DIR/xdg).
#   cmake -DQUERY_LOADERS=... -DMODULE=... -DMIME_XML=... -DWORK_DIR=... [-DPRELOAD=...] -P prepare.cmake
# PRELOAD is the sanitizers' run-time, which must come first in a program that loads a
# sanitized module.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/xdg/mime/packages ${WORK_DIR}/home)

set(environment "")
if(PRELOAD)
  set(environment ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0)
endif()
execute_process(COMMAND ${environment} ${QUERY_LOADERS} ${MODULE}
  RESULT_VARIABLE result OUTPUT_VARIABLE cache ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdk-pixbuf-query-loaders failed (${result}): ${errors}")
endif()
foreach(line "\"${MODULE}\"" "\"tqf16\" 4 \"gdk-pixbuf\" \"TQF16 picture\" \"MIT\""
             "\"image/x-tqf16\" \"\"" "\"tqf\" \"\"")
  string(FIND "${cache}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the loaders cache lacks the line ${line}:\n${cache}${errors}")
  endif()
endforeach()
file(WRITE ${WORK_DIR}/loaders.cache "${cache}")

file(COPY ${MIME_XML} DESTINATION ${WORK_DIR}/xdg/mime/packages)
execute_process(COMMAND update-mime-database ${WORK_DIR}/xdg/mime
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/xdg/mime/mime.cache)
  message(FATAL_ERROR "update-mime-database failed (${result}): ${out}")
endif()
message(STATUS "loaders cache and MIME database in ${WORK_DIR}")
