# cmake -DGMRUN=<gmrun> -DDIR=<scripts folder> -DNAME=<script name> -P run_golden.cmake
# An optional <name>.args holds options put before the script's name.
foreach(kind stdout stderr status)
  if(NOT EXISTS ${DIR}/${NAME}.${kind})
    message(FATAL_ERROR "missing expected file ${DIR}/${NAME}.${kind}")
  endif()
  file(READ ${DIR}/${NAME}.${kind} expected_${kind})
endforeach()
string(STRIP "${expected_status}" expected_status)

set(options "")
if(EXISTS ${DIR}/${NAME}.args)
  file(READ ${DIR}/${NAME}.args options)
  separate_arguments(options UNIX_COMMAND "${options}")
endif()

execute_process(COMMAND ${GMRUN} ${options} ${NAME}.gm WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE actual_stdout ERROR_VARIABLE actual_stderr RESULT_VARIABLE actual_status)

set(failed FALSE)
foreach(kind stdout stderr status)
  if(NOT "${actual_${kind}}" STREQUAL "${expected_${kind}}")
    message("---- ${NAME}: ${kind} differs\n---- expected:\n${expected_${kind}}\n---- actual:\n${actual_${kind}}\n----")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${NAME}: output differs from the golden files")
endif()
