# Makes the Debian packages in a folder of their own with scripts/package, which checks them
# (lintian, libraries, man pages, dependencies), then checks which package holds what, and runs
# what the installed documents tell an administrator to type and billingcode-server's removal
# script in the packages unpacked (check-documents.sh).
# Usage: cmake -DSOURCE=<source folder> -DBUILD=<build folder> -DOUT=<empty folder> -DGTK=<ON|OFF>
#        -P CheckPackage.cmake
execute_process(COMMAND ${SOURCE}/scripts/package ${BUILD} ${OUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/package failed (${status}):\n${out}${err}")
endif()
set(packages desktop server)
if(GTK)
    list(APPEND packages gtk)
    # The GTK front ends: pde-print and the module with the session script that enables it.
    set(gtk_files ./usr/bin/pde-print ./usr/share/man/man1/pde-print.1.gz
        ./etc/X11/Xsession.d/55billingcode-gtk-module
        ./etc/xdg/billingcode-gtk-module/gtk-3.0/settings.ini ./usr/share/doc/billingcode-gtk/copyright
        ./usr/bin/billingcode-prompt ./usr/share/man/man1/billingcode-prompt.1.gz
        ./etc/xdg/autostart/billingcode-prompt.desktop)
endif()
set(desktop_files ./usr/bin/pde-host ./usr/share/man/man1/pde-host.1.gz
    ./usr/bin/billingcode-release ./usr/share/man/man1/billingcode-release.1.gz
    ./usr/lib/billingcode/libpdeplatform.so
    ./usr/lib/billingcode/BillingCode.plugin/Contents/Linux/BillingCode.so
    ./usr/lib/billingcode/BillingCode.plugin/Contents/Info.plist
    ./usr/share/doc/billingcode-desktop/copyright
    ./usr/share/doc/billingcode-desktop/changelog.Debian.gz
    ./usr/share/doc/billingcode-desktop/README.md.gz)
set(server_files ./usr/lib/cups/backend/billingcode ./usr/share/man/man8/billingcode.8.gz
    ./usr/bin/billingcode-report ./usr/share/man/man1/billingcode-report.1.gz
    ./usr/share/doc/billingcode-server/examples/billingcode.conf.example
    ./usr/share/doc/billingcode-server/examples/billingcode-cupsd-policy.conf.example)
foreach(package IN LISTS packages)
    file(GLOB deb ${OUT}/billingcode-${package}_*.deb)
    if(NOT deb)
        message(FATAL_ERROR "no package billingcode-${package} in ${OUT}:\n${out}")
    endif()
    execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE contents)
    foreach(file IN LISTS ${package}_files)
        string(FIND "${contents}" " ${file}\n" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "billingcode-${package} lacks ${file}:\n${contents}")
        endif()
    endforeach()
endforeach()
# The desktop package depends on the libraries its programs link.
file(GLOB deb ${OUT}/billingcode-desktop_*.deb)
execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libcups2" OR NOT depends MATCHES "libplist3")
    message(FATAL_ERROR "billingcode-desktop declares no dependencies: ${depends}")
endif()
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-documents.sh ${OUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE documents ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "check-documents.sh failed (${status}):\n${documents}${err}")
endif()
message(STATUS "${out}${documents}")
