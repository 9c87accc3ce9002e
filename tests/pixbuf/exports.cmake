# The module hands gdk-pixbuf its two entry points and nothing else: no name of the library
# or of the C++ run-time's templates may reach the programs that load it.
#   cmake -DNM=... -DMODULE=... -P exports.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${MODULE}
  RESULT_VARIABLE result OUTPUT_VARIABLE names ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed (${result}): ${errors}")
endif()
string(REGEX REPLACE "\n$" "" names "${names}")
string(REPLACE "\n" ";" names "${names}")
list(SORT names)
if(NOT names STREQUAL "fill_info;fill_vtable")
  message(FATAL_ERROR "the module exports more than fill_info and fill_vtable: ${names}")
endif()
