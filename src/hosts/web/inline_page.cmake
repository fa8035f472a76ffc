# cmake -DPAGE=index.html -DSCRIPT=intro.js -DMAIN=main.js -DWORKLET=worklet.js -DOUTPUT=page.html -P inline_page.cmake
# Writes the page with its scripts inside it and the worklet's source in a text block, which
# main.js hands to the AudioWorklet as a data: address.
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
file(READ ${MAIN} main)
file(READ ${WORKLET} worklet)
foreach(part script main worklet)
  string(FIND "${${part}}" "</script" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${part} contains </script and cannot be put inside the page")
  endif()
endforeach()
string(REPLACE "<script src=\"intro.js\"></script>" "<script>${script}</script>" page "${page}")
string(REPLACE "<script src=\"main.js\"></script>"
  "<script type=\"text/plain\" id=\"worklet-source\">${worklet}</script>\n<script>${main}</script>" page "${page}")
file(WRITE ${OUTPUT} "${page}")
