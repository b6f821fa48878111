# Fails when `readelf -d` lists a library matching NOT_NEEDED (a regular expression) among the
# NEEDED entries of BINARY: what a program or module must not load when it starts.
execute_process(COMMAND readelf -d ${BINARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" library "${entry}")
    if(library MATCHES "${NOT_NEEDED}")
        message(FATAL_ERROR "${BINARY} needs ${library}")
    endif()
endforeach()
message(STATUS "${BINARY}: none of its NEEDED entries matches ${NOT_NEEDED}")
