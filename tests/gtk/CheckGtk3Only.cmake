# Checks that a shared object of the GTK side finds every library it needs (ldd) and that GTK 3
# is among them and no other GTK: an application of either GTK major version that loaded two
# would break.
# Usage: cmake -DOBJECT=<shared object> -P CheckGtk3Only.cmake
execute_process(COMMAND ldd ${OBJECT} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${OBJECT} failed (${status}): ${err}")
endif()
if(out MATCHES "not found")
    message(FATAL_ERROR "${OBJECT} needs a library that is not found:\n${out}")
endif()
if(NOT out MATCHES "libgtk-3\\.so\\.0")
    message(FATAL_ERROR "${OBJECT} does not need GTK 3:\n${out}")
endif()
if(out MATCHES "libgtk-4|libgtk-x11-2\\.0")
    message(FATAL_ERROR "${OBJECT} needs another GTK:\n${out}")
endif()
message(STATUS "${OBJECT} needs GTK 3 and finds every library")
