# Runs the layering check on a small tree whose forbidden includes each end in "// forbidden":
# the check must fail and report exactly those lines, each once.
# Usage: cmake -DCHECK=<CheckLayering.cmake> -DROOT=<tree> -P CheckLayeringCatches.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with forbidden includes:\n${out}${err}")
endif()

string(REGEX MATCHALL "[^\n]+:[0-9]+: includes " reported "${err}")
list(TRANSFORM reported REPLACE ": includes $" "")

set(marked "")
file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false ${ROOT}/*)
foreach(file IN LISTS files)
    file(STRINGS ${ROOT}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "// forbidden$")
            list(APPEND marked ${file}:${number})
        endif()
    endforeach()
endforeach()

list(SORT reported)
list(SORT marked)
if(NOT reported STREQUAL marked)
    set(missed ${marked})
    list(REMOVE_ITEM missed ${reported})
    set(unexpected ${reported})
    list(REMOVE_ITEM unexpected ${marked})
    message(FATAL_ERROR "the check did not report exactly the marked lines\n"
                        "  missed: ${missed}\n  reported but not marked: ${unexpected}\n${err}")
endif()
list(LENGTH marked count)
message("the check caught each of the ${count} forbidden includes, and nothing else")
