# Writes OUTPUT with the short git revision of SOURCE_DIR, or a fixed text
# outside a git checkout; leaves the file untouched when nothing changed.
execute_process(
  COMMAND git -C ${SOURCE_DIR} rev-parse --short=10 HEAD
  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR rev STREQUAL "")
  set(rev "unknown")
endif()
set(text "// Generated at build time.\n#include \"srcRevision.h\"\nnamespace srcrevision {\nconst char* const revision = \"${rev}\";\n}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
