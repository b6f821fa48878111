# Fails unless `nm -D --defined-only` on the module lists exactly the expected symbols. Names are
# compared demangled (`nm -C`): C functions under their own names, C++ functions as
# NAME(argument types), so EXPECTED separates its names with "|" (a C++ name holds commas).
execute_process(COMMAND nm -D --defined-only -C --format=posix ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
# One line per symbol: "NAME TYPE VALUE [SIZE]", where a demangled NAME may hold spaces.
string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
    if(line MATCHES "^(.+) [TtDdBbRrVvWwui]( [0-9a-fA-F]+)*$")
        list(APPEND found "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT found)
string(REPLACE "|" ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT found STREQUAL expected)
    list(JOIN found "\n    " found_text)
    list(JOIN expected "\n    " expected_text)
    message(FATAL_ERROR
            "module exports differ\n  found:\n    ${found_text}\n  expected:\n    ${expected_text}")
endif()
list(JOIN found ", " found_text)
message(STATUS "module exports: ${found_text}")
