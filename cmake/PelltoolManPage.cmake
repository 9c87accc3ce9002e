# Makes pelltool's manual page from its help: the command list from `pelltool --help`, and a
# COMMANDS section with every command's own `--help`.
#   cmake -DPELLTOOL=... -DHELP2MAN=... -DOUTPUT=... -P PelltoolManPage.cmake
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${PELLTOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "pelltool --help failed")
endif()
string(REGEX MATCH "Commands:\n([^\n]+\n)+" list "${help}")
string(REGEX MATCHALL "\n  ([a-z-]+) " names "${list}")
set(include "[COMMANDS]\n")
foreach(match IN LISTS names)
  string(STRIP "${match}" name)
  execute_process(COMMAND ${PELLTOOL} ${name} --help OUTPUT_VARIABLE commandHelp)
  # Lines that start with a dash or a dot mean something to the manual page's formatter.
  string(REPLACE "\\" "\\\\" commandHelp "${commandHelp}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" commandHelp "\n${commandHelp}")
  string(APPEND include ".SS ${name}\n.nf\n${commandHelp}\n.fi\n")
endforeach()
string(APPEND include "[SEE ALSO]\n.BR pellcvt (1)\n")
# Only the first line of --version: the second names the cores of the machine that built it.
execute_process(COMMAND ${PELLTOOL} --version OUTPUT_VARIABLE version)
string(REGEX MATCH "^[^\n]*" version "${version}")
file(WRITE ${folder}/pelltool.h2m "${include}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string "${version}"
  --name "the pell bitmap toolkit from the shell" --section 1
  --include ${folder}/pelltool.h2m --output ${OUTPUT} ${PELLTOOL}
  RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "help2man failed: ${errors}")
endif()
