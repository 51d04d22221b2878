# Runs one Windows test program under wine and prints its report: under wine a
# Qt Test program writes nothing to the console, so the report goes to a file.
file(REMOVE ${REPORT})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -o ${REPORT},txt RESULT_VARIABLE status)
if(EXISTS ${REPORT})
    file(READ ${REPORT} report)
    message("${report}")
else()
    message("${PROGRAM} wrote no report")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
