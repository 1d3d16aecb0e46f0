# Formats the manual page with every groff warning on; any warning fails.
# Variables: GROFF, PAGE.
execute_process(COMMAND ${GROFF} -wall -man -Tutf8 ${PAGE}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE}: status ${status}\n${err}")
endif()
