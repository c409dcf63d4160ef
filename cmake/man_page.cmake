# Writes the man page of finiquito with help2man from the program's own help:
# the program's --help and --version, then a section per command (its help),
# the exit statuses and an example. Run by the build:
#   cmake -DPROGRAM=... -DHELP2MAN=... -DOUTPUT=... -DWORK=... -P man_page.cmake
cmake_minimum_required(VERSION 3.22)

# The page is written in English, whatever the language of the build's environment.
set(ENV{LC_ALL} C)
set(ENV{LC_MESSAGES} C)
set(ENV{LANG} C)

function(run_program out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "finiquito ${shown} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Plain text as roff: backslashes and hyphens escaped, no line taken for a request.
function(roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_program(help --help)
string(REGEX MATCH "Subcommands:\n.*" commands_block "${help}")
string(REGEX MATCHALL "\n  [a-z]+ " command_lines "${commands_block}")
set(commands "")
foreach(line ${command_lines})
  string(STRIP "${line}" name)
  list(APPEND commands ${name})
endforeach()
if(NOT commands)
  message(FATAL_ERROR "no command found in the help:\n${help}")
endif()
string(REGEX MATCH "Exit status:.*" exit_status "${help}")

set(include "[COMMANDS]\n")
foreach(command ${commands})
  run_program(text help ${command})
  string(REGEX REPLACE "\nExit status:.*" "\n" text "${text}")
  roff(text "${text}")
  string(APPEND include ".SS \"finiquito ${command}\"\n.nf\n${text}.fi\n")
endforeach()
roff(exit_status "${exit_status}")
string(APPEND include "[EXIT STATUS]\n${exit_status}\n")
string(APPEND include [=[
[EXAMPLES]
.nf
finiquito init office.db \-\-starter
finiquito import office.db EMP employees.csv
finiquito check office.db
finiquito settle office.db \-\-global \-\-html statements.html
.fi
[SEE ALSO]
The documentation of the source distribution: README.md, docs/tutorial.md,
docs/tables.md, docs/concept-variables.md and docs/starter.md.
]=])

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/finiquito.h2m "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=final\ settlements\ of\ employment\ contracts
          --include=${WORK}/finiquito.h2m --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed (${rc}): ${err}")
endif()
