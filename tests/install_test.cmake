# Installs the build into a fresh prefix with `cmake --install` and checks that
# the binary and the manual page land where users look for them, and that the
# installed binary runs.
# Variables: BUILD_DIR, SOURCE_DIR, PREFIX (emptied first).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(bin ${PREFIX}/bin/tarvo2)
set(page ${PREFIX}/share/man/man1/tarvo2.1)
foreach(f ${bin} ${page})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(IS_DIRECTORY ${bin} OR NOT IS_DIRECTORY ${PREFIX}/bin)
  message(FATAL_ERROR "${bin} is not a file")
endif()

file(READ ${page} installed)
file(READ ${SOURCE_DIR}/tarvo2.1 source)
if(NOT installed STREQUAL source)
  message(FATAL_ERROR "${page} differs from the source tarvo2.1")
endif()

execute_process(COMMAND ${bin} -version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT version MATCHES "^2\\.0-[0-9a-z]+$" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed tarvo2 -version: status ${status}, output '${version}', errors '${err}'")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed tarvo2 ${version} and its manual page")
