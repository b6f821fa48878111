# Checks that a shared object needs no GTK library: the module and the platform library stay free
# of GTK, which only GTK front ends link.
# Usage: cmake -DOBJECT=<shared object> -P CheckNoGtk.cmake
execute_process(COMMAND readelf -d ${OBJECT} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "NEEDED")
    message(FATAL_ERROR "readelf -d ${OBJECT} failed (${status}): ${err}")
endif()
if(out MATCHES "lib(gtk|gdk)-3")
    message(FATAL_ERROR "${OBJECT} needs GTK:\n${out}")
endif()
message(STATUS "${OBJECT} needs no GTK library")
