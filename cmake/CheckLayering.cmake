# Checks that every source file includes only headers of the parts it may see:
#
#   platform/foundation   foundation
#   platform/printing     foundation, printing
#   platform/toolkit      foundation, toolkit
#   platform/bundle       foundation, toolkit, bundle
#   platform/gtk          foundation, toolkit, gtk (the GTK renderer; only GTK front ends link it)
#   printcheck/           printcheck (the record's check, independent of the writer)
#   host/                 the platform, printcheck, host
#   cupsfilter/           printcheck, cupsfilter (nothing of the platform or the plug-in)
#   the plug-in           the platform, the plug-in (settings/, controls/, ppdutil/, plugin/,
#                         include/billingcode/)
#
# Nothing above includes tests/. Tests, fuzz targets and benchmarks may include anything.
#
# Usage: cmake -DROOT=<source tree> -P CheckLayering.cmake
# Prints one line per forbidden include ("FILE:LINE: includes HEADER, which PART may not see")
# and fails when there is any.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
    message(FATAL_ERROR "CheckLayering: give the source tree with -DROOT=<path>")
endif()

set(platform platform/foundation platform/printing platform/toolkit platform/bundle)
set(gtk_layer platform/gtk)
set(plugin settings controls ppdutil plugin billingcode)
set(sees_platform/foundation platform/foundation)
set(sees_platform/printing platform/foundation platform/printing)
set(sees_platform/toolkit platform/foundation platform/toolkit)
set(sees_platform/bundle platform/foundation platform/toolkit platform/bundle)
set(sees_platform/gtk platform/foundation platform/toolkit platform/gtk)
set(sees_printcheck printcheck)
set(sees_host ${platform} ${gtk_layer} printcheck host)
set(sees_cupsfilter printcheck cupsfilter)
set(sees_plugin ${platform} ${plugin})

# The part a path (of a source file, or of an included header as written) belongs to; empty
# for a path outside the parts (a system or library header).
function(part_of path out)
    set(part "")
    if(path MATCHES "^(platform/[a-z]+)/")
        set(part ${CMAKE_MATCH_1})
    elseif(path MATCHES "^include/billingcode/" OR path MATCHES "^billingcode/")
        set(part billingcode)
    elseif(path MATCHES "^(settings|controls|ppdutil|plugin|printcheck|host|cupsfilter|tests)/")
        set(part ${CMAKE_MATCH_1})
    endif()
    set(${out} "${part}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} LIST_DIRECTORIES false
     ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/host/*.h ${ROOT}/host/*.cpp
     ${ROOT}/settings/*.h ${ROOT}/settings/*.cpp ${ROOT}/controls/*.h ${ROOT}/controls/*.cpp
     ${ROOT}/ppdutil/*.h ${ROOT}/ppdutil/*.cpp ${ROOT}/plugin/*.h ${ROOT}/plugin/*.cpp
     ${ROOT}/cupsfilter/*.h ${ROOT}/cupsfilter/*.cpp ${ROOT}/printcheck/*.h
     ${ROOT}/printcheck/*.cpp ${ROOT}/include/*.h)
list(SORT sources)

set(faults 0)
foreach(source IN LISTS sources)
    part_of(${source} part)
    if(part MATCHES "^platform/")
        set(allowed ${sees_${part}})
    elseif(part STREQUAL "host")
        set(allowed ${sees_host})
    elseif(part STREQUAL "cupsfilter")
        set(allowed ${sees_cupsfilter})
    elseif(part STREQUAL "printcheck")
        set(allowed ${sees_printcheck})
    else()
        set(allowed ${sees_plugin})
        set(part "the plug-in")
    endif()
    # One list element per line: characters that a CMake list would split or group on go first.
    file(READ ${ROOT}/${source} content)
    string(REGEX REPLACE "[][;\\]" "_" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
            continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        part_of(${header} seen)
        if(seen STREQUAL "" OR seen IN_LIST allowed)
            continue()
        endif()
        message("${source}:${number}: includes ${header}, which ${part} may not see")
        math(EXPR faults "${faults} + 1")
    endforeach()
endforeach()

list(LENGTH sources count)
if(faults GREATER 0)
    message(FATAL_ERROR "CheckLayering: ${faults} forbidden include(s) in ${count} files")
endif()
message("CheckLayering: ${count} files, every include within its layer's reach")
