# Whole pde-host sessions under valgrind's memcheck: open, restore, clicks, typing, print and the
# panel given up at the end, a bare order of host calls, the interactive dialog from a pipe, and
# the record's check. Fails on any memory error and on any leak (definite, indirect or possible).
# Usage: cmake -DVALGRIND=<valgrind> -DHOST=<pde-host> -DPPD=<file> -DWORK=<folder> -P ...
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(memcheck ${VALGRIND} --quiet --error-exitcode=99 --leak-check=full
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
file(WRITE ${WORK}/steps.txt "help\nclick:mainCodeCB\ntype:mainCodeText:P-1\nbackspace:mainCodeText\nclick:holdButton\nprint\n")

function(session name input)
    execute_process(COMMAND ${memcheck} ${HOST} ${ARGN}
                    INPUT_FILE ${input} RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "session '${name}' failed under memcheck (${status}):\n${errors}")
    endif()
    message(STATUS "session '${name}': clean")
endfunction()

session(dialog /dev/null --ppd ${PPD} --settings ${WORK}/job.json click:mainCodeCB
        type:mainCodeText:ACC-1042 click:subCodeCB paste:subCodeText:PRJ-7 summary print)
session(verify /dev/null --settings ${WORK}/job.json --verify)
session(bare /dev/null --bare restore view click:mainCodeCB type:mainCodeText:R save show hide
        ppd-change:QZMainCode:None)
session(japanese /dev/null --lang ja --system-encoding Shift_JIS click:mainCodeCB
        "type:mainCodeText:請求" print --json)
session(interactive ${WORK}/steps.txt -i --settings ${WORK}/interactive.json)
