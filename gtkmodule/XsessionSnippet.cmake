# The session snippet (gtkmodule/55billingcode-gtk-module) as it is installed: its line
# BC_GTK_SETTINGS_DIR=/etc/xdg/billingcode-gtk-module names the folder of the module's
# gtk-3.0/settings.ini, which is under the prefix's configuration folder; the install rule sets
# it there, and the snippet's check sets it, and the folders of GTK's own files, to folders of
# its own.
# bc_write_xsession_snippet(SOURCE OUTPUT SETTINGS_DIR [SYSTEM_DIRS]) writes SOURCE to OUTPUT
# with those lines set; SYSTEM_DIRS (colon-separated) replaces /usr/share:/etc.
function(bc_write_xsession_snippet source output settings_dir)
    file(READ ${source} text)
    set(replacements "BC_GTK_SETTINGS_DIR=/etc/xdg/billingcode-gtk-module\n" "${settings_dir}")
    if(ARGC GREATER 3)
        list(APPEND replacements "BC_GTK_SYSTEM_DIRS=/usr/share:/etc\n" "${ARGV3}")
    endif()
    while(replacements)
        list(POP_FRONT replacements line value)
        string(FIND "${text}" "${line}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${source} has no line ${line}")
        endif()
        if(value MATCHES "['\n]")
            message(FATAL_ERROR "a folder of the session snippet has a quote or a line end: ${value}")
        endif()
        string(REGEX REPLACE "=.*" "='${value}'\n" replaced "${line}")
        string(REPLACE "${line}" "${replaced}" text "${text}")
    endwhile()
    file(WRITE ${output} "${text}")
endfunction()
