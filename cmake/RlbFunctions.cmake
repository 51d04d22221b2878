# The names of the driver functions, read from their one list in
# driver/RlbFunctions.h, for the parts of the build that are not C++: an
# entry there starts a line with "X(Name,".
function(k7_rlb_function_names out header)
    file(READ "${header}" text)
    string(REGEX MATCHALL "\n *X\\([A-Za-z0-9_]+," entries "${text}")
    set(names "")
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^\n *X\\(([A-Za-z0-9_]+),$" "\\1" name "${entry}")
        list(APPEND names ${name})
    endforeach()
    if(NOT names)
        message(FATAL_ERROR "${header} lists no driver functions")
    endif()
    set(${out} ${names} PARENT_SCOPE)
endfunction()
