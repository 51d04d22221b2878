# Runs one Windows test program under wine on Qt's PLATFORM and prints its
# report: under wine a Qt Test program writes nothing to the console, so the
# report goes to a file.
#
# Wine hands a Windows program the Unix variables that start with QT_ only
# under a WINE prefix: WINEQT_QPA_PLATFORM arrives as QT_QPA_PLATFORM (a
# program without a GUI ignores it). The windows platform draws through wine on
# an X server, started for this one program by xvfb-run.
file(REMOVE ${REPORT})
set(ENV{WINEQT_QPA_PLATFORM} ${PLATFORM})
set(command ${EMULATOR} ${PROGRAM} -o ${REPORT},txt)
if(PLATFORM STREQUAL "windows")
    find_program(XVFB_RUN xvfb-run REQUIRED)
    set(command ${XVFB_RUN} --auto-servernum
                "--server-args=-screen 0 1280x1024x24 -nolisten tcp" ${command})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(EXISTS ${REPORT})
    file(READ ${REPORT} report)
    message("${report}")
else()
    message("${PROGRAM} wrote no report")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
