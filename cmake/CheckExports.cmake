# cmake -DOBJDUMP=... -DLIBRARY=... -P CheckExports.cmake
# Fails unless the DLL exports exactly the driver functions of the list in
# driver/RlbFunctions.h by their plain names; prints the names it found.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RlbFunctions.cmake)
k7_rlb_function_names(expected ${CMAKE_CURRENT_LIST_DIR}/../driver/RlbFunctions.h)
list(SORT expected)
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()
# After its heading the name table lists one export a line: "	[   0] CloseRLB".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at LESS 0)
    message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX MATCH "\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" table "${table}")
# Brackets would keep a CMake list from splitting, so they go first.
string(REGEX REPLACE "\t\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" found "${table}")
string(STRIP "${found}" found)
list(REMOVE_ITEM found "")
list(SORT found)
message(STATUS "${LIBRARY} exports: ${found}")
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "expected exactly: ${expected}")
endif()
