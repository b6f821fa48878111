# The session's snippet adds the module to GTK_MODULES once, keeping the modules named there.
# Usage: cmake -DSNIPPET=<the Xsession.d file> -P CheckXsessionSnippet.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
    "unset|billingcode-gtk-module"
    "|billingcode-gtk-module"
    "other-module|other-module:billingcode-gtk-module"
    "a:b|a:b:billingcode-gtk-module"
    "billingcode-gtk-module|billingcode-gtk-module"
    "a:billingcode-gtk-module:b|a:billingcode-gtk-module:b"
    "billingcode-gtk-module-x|billingcode-gtk-module-x:billingcode-gtk-module")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 before)
    list(LENGTH parts length)
    set(expected "")
    if(length GREATER 1)
        list(GET parts 1 expected)
    endif()
    if(before STREQUAL "unset")
        set(setup "unset GTK_MODULES")
    else()
        set(setup "GTK_MODULES='${before}'")
    endif()
    execute_process(COMMAND sh -c "${setup}; . '${SNIPPET}'; sh -c 'printf %s \"$GTK_MODULES\"'"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
        message(FATAL_ERROR "GTK_MODULES ${before}: '${out}' (${status}) where '${expected}' was expected ${err}")
    endif()
endforeach()
message(STATUS "the snippet adds the module once")
