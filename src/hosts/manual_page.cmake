# A program's manual page by help2man, with its options in a section of their own.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DVERSION=... -DDESCRIPTION=... -DSECTIONS=...
#         -DOUTPUT=... -P manual_page.cmake
# help2man takes a synopsis from a line that starts "Usage:"; some programs write "usage:".
set(help ${OUTPUT}.help)
file(WRITE ${help} "#!/bin/sh\n\"${PROGRAM}\" \"$@\" | sed '1s/^usage:/Usage:/'\n")
file(CHMOD ${help} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${HELP2MAN} --no-info --no-discard-stderr "--name=${DESCRIPTION}" "--version-string=${NAME} ${VERSION}"
          "--include=${SECTIONS}" "--output=${OUTPUT}.new" ${help}
  RESULT_VARIABLE failed)
file(REMOVE ${help})
if(failed)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "help2man could not make the manual page of ${PROGRAM}")
endif()
file(READ ${OUTPUT}.new page)
file(REMOVE ${OUTPUT}.new)
# help2man leaves the options in the description unless --help heads them "Options:"; their
# section starts at the first of them.
string(FIND "${page}" "\n.SH OPTIONS\n" options_section)
string(FIND "${page}" "\n.TP\n\\fB\\-" first_option)
if(options_section EQUAL -1 AND first_option GREATER -1)
  string(SUBSTRING "${page}" 0 ${first_option} before)
  string(SUBSTRING "${page}" ${first_option} -1 after)
  set(page "${before}\n.SH OPTIONS${after}")
endif()
file(WRITE ${OUTPUT} "${page}")
