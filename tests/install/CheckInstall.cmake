# Installs the build into a fresh prefix and runs the installed pde-host on a demonstration job,
# without --bundle: it must find the installed bundle and print a consistent record.
# The installed backend wrapper must pass a document with a consistent record through unchanged.
# Usage: cmake -DBUILD=<build folder> -DPREFIX=<empty folder> -DPPD=<file> -DRECORD=<options file>
#        -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status})")
endif()
set(gtk_files "")
if(GTK)
    set(gtk_files bin/pde-print share/man/man1/pde-print.1 include/billingcode/billingcode-gtk.h
        etc/X11/Xsession.d/55billingcode-gtk-module
        etc/xdg/billingcode-gtk-module/gtk-3.0/settings.ini bin/billingcode-prompt
        share/man/man1/billingcode-prompt.1 etc/xdg/autostart/billingcode-prompt.desktop)
    # The public library, its pkg-config file and the module are in the multi-arch folder.
    foreach(file libbillingcode-gtk.so.0 pkgconfig/billingcode-gtk.pc
            gtk-3.0/modules/libbillingcode-gtk-module.so)
        file(GLOB found ${PREFIX}/lib/*/${file})
        if(NOT found)
            message(FATAL_ERROR "not installed: lib/<multiarch>/${file}")
        endif()
    endforeach()
endif()
foreach(file bin/pde-host lib/billingcode/libpdeplatform.so share/man/man1/pde-host.1
        bin/billingcode-release share/man/man1/billingcode-release.1 ${gtk_files}
        lib/cups/backend/billingcode share/man/man8/billingcode.8
        share/doc/billingcode-server/examples/billingcode.conf.example
        share/doc/billingcode-server/examples/billingcode-cupsd-policy.conf.example
        lib/billingcode/BillingCode.plugin/Contents/Info.plist
        lib/billingcode/BillingCode.plugin/Contents/Linux/BillingCode.so
        lib/billingcode/BillingCode.plugin/Contents/Resources/BillingCodeDL.json)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
execute_process(
    COMMAND ${PREFIX}/bin/pde-host --ppd ${PPD} click:mainCodeCB type:mainCodeText:DEMO-1
            click:subCodeCB type:subCodeText:42 print
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed pde-host failed (${status}): ${err}")
endif()
if(NOT out MATCHES "from ${PREFIX}/lib/billingcode/BillingCode.plugin")
    message(FATAL_ERROR "the installed pde-host did not use the installed bundle:\n${out}")
endif()
if(NOT out MATCHES "verification: complete and consistent")
    message(FATAL_ERROR "the demonstration's record is not consistent:\n${out}")
endif()
# The installed backend wrapper, run as cupsd runs it (mode 0700: as root), on a consistent
# record, with a real backend of its own that copies the document to standard output.
execute_process(COMMAND stat -c %a ${PREFIX}/lib/cups/backend/billingcode OUTPUT_VARIABLE mode
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "700")
    message(FATAL_ERROR "billingcode is installed with mode ${mode}, not 700")
endif()
file(READ ${RECORD} record)
string(STRIP "${record}" record)
file(MAKE_DIRECTORY ${PREFIX}/test/conf ${PREFIX}/test/bin/backend)
file(WRITE ${PREFIX}/test/conf/billingcode.conf
     "Journal ${PREFIX}/test/journal.sqlite\nPolicy require-main-code\n")
file(WRITE ${PREFIX}/test/bin/backend/copy "#!/bin/sh\nexec cat\n")
file(CHMOD ${PREFIX}/test/bin/backend/copy PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env CUPS_SERVERROOT=${PREFIX}/test/conf
                        CUPS_SERVERBIN=${PREFIX}/test/bin DEVICE_URI=billingcode:copy://x
                        ${PREFIX}/lib/cups/backend/billingcode 1 user title 1 "${record}"
                INPUT_FILE ${PPD} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${PPD} document)
if(NOT status EQUAL 0 OR NOT out STREQUAL document OR NOT err MATCHES "passes this queue's policy")
    message(FATAL_ERROR "the installed billingcode failed (${status}):\n${err}")
endif()
if(GTK)
    # Its help needs no display; the installed program finds its libraries.
    execute_process(COMMAND ${PREFIX}/bin/pde-print --help RESULT_VARIABLE status OUTPUT_VARIABLE out)
    if(NOT status EQUAL 0 OR NOT out MATCHES "Usage: pde-print")
        message(FATAL_ERROR "the installed pde-print --help failed (${status}):\n${out}")
    endif()
endif()
message(STATUS "installed into ${PREFIX}; the demonstration passed")
