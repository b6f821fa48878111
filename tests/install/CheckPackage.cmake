# Makes the Debian package in a folder of its own and checks that it holds the program, the bundle
# and the man page, and declares its dependencies.
# Usage: cmake -DBUILD=<build folder> -DOUT=<empty folder> -P CheckPackage.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND cpack -G DEB -B ${OUT} WORKING_DIRECTORY ${BUILD}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed (${status}):\n${out}${err}")
endif()
file(GLOB packages ${OUT}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${OUT}, found: ${packages}")
endif()
execute_process(COMMAND dpkg-deb -c ${packages} OUTPUT_VARIABLE contents RESULT_VARIABLE status)
set(gtk_files "")
if(GTK)
    set(gtk_files ./usr/bin/pde-print ./usr/share/man/man1/pde-print.1)
endif()
foreach(file ./usr/bin/pde-host ./usr/share/man/man1/pde-host.1 ./usr/lib/libpdeplatform.so ${gtk_files}
        ./usr/lib/cups/backend/billingcode ./usr/share/man/man8/billingcode.8
        ./usr/lib/billingcode/BillingCode.plugin/Contents/Linux/BillingCode.so
        ./usr/lib/billingcode/BillingCode.plugin/Contents/Info.plist)
    string(FIND "${contents}" " ${file}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the package lacks ${file}:\n${contents}")
    endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${packages} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libcups2" OR NOT depends MATCHES "libplist3")
    message(FATAL_ERROR "the package declares no dependencies: ${depends}")
endif()
message(STATUS "${packages}: ${depends}")
