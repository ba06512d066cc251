# cmake -DPROGRAM=halvergan -DHOME=dir -DOUT=halvergan.1 -P man_page.cmake
# Writes the manual page halvergan(1) from the program's usage text (what `halvergan help`
# prints), so the page lists exactly the commands the program knows. The program runs with
# a home folder of its own: it keeps its activity log there, never in the builder's home.
cmake_minimum_required(VERSION 3.25)
set(ENV{HOME} "${HOME}")
set(ENV{XDG_CONFIG_HOME} "${HOME}/.config")
unset(ENV{APPDATA})
execute_process(COMMAND "${PROGRAM}" help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} help ended with ${status}")
endif()
string(REPLACE "\n" ";" lines "${usage}")
list(LENGTH lines count)
if(count LESS 3)
  message(FATAL_ERROR "${PROGRAM} help printed no usage text")
endif()

# Text for roff: backslashes kept literal, hyphens as minus signs (so they can be searched
# for and copied), and a line that would begin with a control character made plain.
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

list(GET lines 0 title)  # "Halvergan 1.0.0"
set(commands "")
set(links "")
set(column 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^  halvergan")
    # The descriptions start in one column, the one after the first line's gap.
    if(column EQUAL 0)
      string(REGEX MATCH "^  halvergan +" lead "${line}")
      string(LENGTH "${lead}" column)
    endif()
    string(SUBSTRING "${line}" 2 -1 rest)
    math(EXPR width "${column} - 2")
    string(SUBSTRING "${rest}" 0 ${width} usage)
    string(SUBSTRING "${rest}" ${width} -1 what)
    string(STRIP "${usage}" usage)
    string(STRIP "${what}" what)
    roff_text(usage "${usage}")
    roff_text(what "${what}")
    # Words in capitals stand for what the user gives: in italics, the rest in bold.
    string(REGEX REPLACE "([A-Z][A-Z]+)" "\\\\fI\\1\\\\fB" usage "${usage}")
    string(APPEND commands ".TP\n\\fB${usage}\\fR\n${what}\n")
  elseif(line MATCHES "^Docs: +([^ ]+) +Help: +([^ ]+)")
    set(links ".SH \"SEE ALSO\"\nDocumentation: ${CMAKE_MATCH_1}\n.br\nHelp: ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
if(commands STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} help listed no commands")
endif()

file(WRITE "${OUT}"
  ".TH HALVERGAN 1 \"\" \"${title}\" \"User Commands\"\n"
  ".SH NAME\n"
  "halvergan \\- let an AI coding service work in the project folders you allow\n"
  ".SH SYNOPSIS\n"
  ".B halvergan\n"
  "[\\fIcommand\\fR [\\fIargument\\fR...]]\n"
  ".SH DESCRIPTION\n"
  "Without a command, \\fBhalvergan\\fR opens the Halvergan app: a control panel in the\n"
  "browser, and the agent that carries out the tasks of the linked account, only in the\n"
  "folders allowed on this computer.\n"
  ".SH COMMANDS\n"
  "${commands}"
  ".SH FILES\n"
  ".TP\n"
  ".I ~/.config/Halvergan\n"
  "The configuration, the activity log and the state of tasks (in\n"
  "\\fI$XDG_CONFIG_HOME/Halvergan\\fR when that variable is set).\n"
  "${links}")
