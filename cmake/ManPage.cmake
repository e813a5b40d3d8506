# Writes a program's manual page from its help (help2man), compressed.
#   cmake -DPROGRAM=<file> -DNAME=<name> [-DEMULATOR=<cmd|args>] -DVERSION=<v> -DHELP2MAN=<path>
#         -DINCLUDE=<sections.h2m> -DOUTPUT=<name>.1.gz -P ManPage.cmake
# The program is run through a small script named after it, so that its help shows "Usage: NAME"
# (in a cross build under the emulator, which passes the name on as the program's argv[0]).
# A program with subcommands (a "Subcommands:" list in its help) gets each subcommand's help in
# the section SUBCOMMANDS. INCLUDE holds the page's NAME and the sections the help lacks.
get_filename_component(work ${OUTPUT} DIRECTORY)
set(work ${work}/${NAME}.work)
file(MAKE_DIRECTORY ${work})
set(runner ${work}/${NAME})
if(EMULATOR)
  string(REPLACE "|" " " emulator "${EMULATOR}")
  file(WRITE ${runner} "#!/bin/sh\nexec ${emulator} -0 ${NAME} '${PROGRAM}' \"$@\"\n")
else()
  file(WRITE ${runner} "#!/bin/bash\nexec -a ${NAME} '${PROGRAM}' \"$@\"\n")
endif()
file(CHMOD ${runner} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

execute_process(COMMAND ${runner} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME} --help failed: ${result}")
endif()

# Each subcommand's help, preformatted, in a section SUBCOMMANDS after OPTIONS.
file(READ ${INCLUDE} sections)
set(subcommands "")
string(REGEX MATCH "\nSubcommands:\n(  [^\n]*\n)+" list "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" commands "${list}")
foreach(command ${commands})
  string(STRIP "${command}" command)
  execute_process(COMMAND ${runner} ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NAME} ${command} --help failed: ${result}")
  endif()
  # roff: a backslash is written \e; a line starting with . or ' is protected with \&.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
  string(APPEND subcommands ".SS ${command}\n.nf\n${text}.fi\n")
endforeach()
if(subcommands)
  string(APPEND sections "\n[SUBCOMMANDS]\n${subcommands}")
endif()
file(WRITE ${work}/sections.h2m "${sections}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
          --include=${work}/sections.h2m --output=${work}/${NAME}.1 ${runner}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${NAME}")
endif()
execute_process(COMMAND gzip -9nf ${work}/${NAME}.1 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${NAME}")
endif()
file(RENAME ${work}/${NAME}.1.gz ${OUTPUT})
