# The session's snippet adds the module once to GTK_MODULES, keeping the modules named there; it
# puts the folder of the module's gtk-3.0/settings.ini first in XDG_CONFIG_DIRS once, keeping the
# folders there (/etc/xdg when there are none), and leaves it out where a settings.ini of the
# system sets gtk-modules already (GTK's own two files or a folder of XDG_CONFIG_DIRS). It is
# sourced under set -e, as the X session sources it, exports what it sets and leaves no variable
# of its own.
# Usage: cmake -DSNIPPET=<the Xsession.d file> -DSETTINGS=<the module's gtk-3.0/settings.ini>
#        -DWORK=<a scratch folder> -P CheckXsessionSnippet.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir ${SNIPPET} DIRECTORY)
include(${source_dir}/XsessionSnippet.cmake)

# The snippet as installed, with its folder and GTK's two folders in the scratch folder.
file(REMOVE_RECURSE ${WORK})
set(ours ${WORK}/ours)
set(share ${WORK}/gtk-share)
set(etc ${WORK}/gtk-etc)
file(COPY ${SETTINGS} DESTINATION ${ours}/gtk-3.0)
bc_write_xsession_snippet(${SNIPPET} ${WORK}/snippet ${ours} ${share}:${etc})
# A folder whose settings.ini sets gtk-modules (the administrator's), one whose file sets other
# keys and has the key only in a comment.
file(WRITE ${WORK}/admin/gtk-3.0/settings.ini "[Settings]\ngtk-modules = canberra-gtk-module\n")
file(WRITE ${WORK}/theme/gtk-3.0/settings.ini
     "[Settings]\ngtk-theme-name=Adwaita\n# gtk-modules=billingcode-gtk-module\n")

function(source_snippet setup expected_modules expected_dirs)
    execute_process(
        COMMAND sh -c "set -e; ${setup}; . '${WORK}/snippet'; set | grep '^BC_' || true
                       sh -c 'printf \"%s|%s\" \"\${GTK_MODULES-unset}\" \"\${XDG_CONFIG_DIRS-unset}\"'"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(expected "${expected_modules}|${expected_dirs}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
        message(FATAL_ERROR "after \"${setup}\": '${out}' (${status}) where '${expected}' "
                            "(GTK_MODULES|XDG_CONFIG_DIRS) was expected ${err}")
    endif()
endfunction()

# GTK_MODULES before|after, XDG_CONFIG_DIRS unset.
set(modules_cases
    "unset|billingcode-gtk-module"
    "|billingcode-gtk-module"
    "other-module|other-module:billingcode-gtk-module"
    "a:b|a:b:billingcode-gtk-module"
    "billingcode-gtk-module|billingcode-gtk-module"
    "a:billingcode-gtk-module:b|a:billingcode-gtk-module:b"
    "billingcode-gtk-module-x|billingcode-gtk-module-x:billingcode-gtk-module")
foreach(case IN LISTS modules_cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 before)
    list(LENGTH parts length)
    set(expected "")
    if(length GREATER 1)
        list(GET parts 1 expected)
    endif()
    if(before STREQUAL "unset")
        set(setup "unset GTK_MODULES XDG_CONFIG_DIRS")
    else()
        set(setup "GTK_MODULES='${before}'; unset XDG_CONFIG_DIRS")
    endif()
    source_snippet("${setup}" "${expected}" "${ours}:/etc/xdg")
endforeach()

# XDG_CONFIG_DIRS before|which of GTK's own two files sets gtk-modules (- for none)|after, with
# GTK_MODULES unset. OURS, ADMIN and THEME are the folders above.
set(dirs_cases
    "unset|-|OURS:/etc/xdg"
    "|-|OURS:/etc/xdg"
    "/a:/b|-|OURS:/a:/b"
    "THEME:/etc/xdg|-|OURS:THEME:/etc/xdg"
    "OURS:/etc/xdg|-|OURS:/etc/xdg"
    "/a:ADMIN|-|/a:ADMIN"
    "unset|etc|unset"
    "/a|share|/a")
foreach(case IN LISTS dirs_cases)
    string(REPLACE "OURS" "${ours}" case "${case}")
    string(REPLACE "ADMIN" "${WORK}/admin" case "${case}")
    string(REPLACE "THEME" "${WORK}/theme" case "${case}")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 before)
    list(GET parts 1 planted)
    list(GET parts 2 expected)
    file(REMOVE_RECURSE ${share} ${etc})
    if(NOT planted STREQUAL "-")
        file(WRITE ${WORK}/gtk-${planted}/gtk-3.0/settings.ini "[Settings]\ngtk-modules=\n")
    endif()
    if(before STREQUAL "unset")
        set(setup "unset GTK_MODULES XDG_CONFIG_DIRS")
    else()
        set(setup "unset GTK_MODULES; export XDG_CONFIG_DIRS='${before}'")
    endif()
    source_snippet("${setup}" "billingcode-gtk-module" "${expected}")
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "the snippet adds the module and its settings folder once")
