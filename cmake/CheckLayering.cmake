# Checks that every file of the parts includes only headers of the parts it may see, by the table
# in cmake/Layers.cmake. The build runs it as a step of its own (the target `layering`), so that
# what no include folder can stop fails the build too: a relative include ("../toolkit/X.h") or
# one that names a file of the tree by its path.
#
# An include is judged by what it reaches:
#   - a quoted include that starts with ./ or ../, or that names a file beside the including
#     file (the compiler's first guess for quotes), reaches that file: its part is the part of
#     its path, and a path in no part, or out of the tree, is refused;
#     (one of another part's only when it is under that part's include/ folders: the rest are
#     private to their part);
#   - any other reaches a header through the include folders: its part is the part whose
#     headers are written that way (Layers.cmake, HEADERS), none for a system or library header,
#     which a part may include unless the table's libraries say it may not.
#
# Usage: cmake -DROOT=<source tree> -P CheckLayering.cmake
# Prints one line per forbidden include ("FILE:LINE: includes HEADER, a header of PART, which
# PART may not see"; "..., a file of PART, ..." for a file reached by its path) and fails when
# there is any.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
    message(FATAL_ERROR "CheckLayering: give the source tree with -DROOT=<path>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

bc_layered_sources(${ROOT} sources)

set(faults 0)
foreach(source IN LISTS sources)
    bc_part_of_path(${source} part)
    set(allowed ${part} ${BC_PART_${part}_SEES})
    get_filename_component(folder ${source} DIRECTORY)
    # One list element per line: characters that a CMake list would split or group on go first.
    file(READ ${ROOT}/${source} content)
    string(REGEX REPLACE "[][;\\]" "_" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
            continue()
        endif()
        set(quote ${CMAKE_MATCH_1})
        set(header ${CMAKE_MATCH_2})
        set(reached "")
        if(quote STREQUAL "\"")
            if(folder STREQUAL "")
                set(beside ${header})
            else()
                set(beside ${folder}/${header})
            endif()
            cmake_path(NORMAL_PATH beside)
            if(header MATCHES "^\\.\\.?/" OR EXISTS ${ROOT}/${beside})
                set(reached ${beside})
            endif()
        endif()
        set(verb "see")
        if(reached STREQUAL "")
            bc_part_of_header(${header} seen)
            if(seen STREQUAL "")
                # A system or library header: a library of the table only where it says.
                bc_library_of_header(${header} library)
                if(library STREQUAL "" OR part IN_LIST BC_LIBRARY_${library}_PARTS)
                    continue()
                endif()
                set(what "a header of the library ${library}")
                set(verb "use")
            elseif(seen IN_LIST allowed)
                continue()
            else()
                set(what "a header of ${seen}")
            endif()
        else()
            bc_part_of_path(${reached} seen)
            if(seen STREQUAL part)
                continue()
            elseif(NOT seen STREQUAL "" AND seen IN_LIST allowed)
                # Another part's header, reached by its path: only one it offers, under one of
                # its folders' include/; the rest of its files are its own.
                set(offered FALSE)
                foreach(dir IN LISTS BC_PART_${seen}_DIRS)
                    string(LENGTH "${dir}/include/" length)
                    string(SUBSTRING "${reached}" 0 ${length} start)
                    if(start STREQUAL "${dir}/include/")
                        set(offered TRUE)
                    endif()
                endforeach()
                if(offered)
                    continue()
                endif()
                set(what "a private file of ${seen}")
            elseif(seen STREQUAL "")
                set(what "a file in no part")
            else()
                set(what "a file of ${seen}")
            endif()
            if(NOT reached STREQUAL header)
                set(header "${header} (${reached})")
            endif()
        endif()
        message("${source}:${number}: includes ${header}, ${what}, which ${part} may not ${verb}")
        math(EXPR faults "${faults} + 1")
    endforeach()
endforeach()

list(LENGTH sources count)
if(faults GREATER 0)
    message(FATAL_ERROR "CheckLayering: ${faults} forbidden include(s) in ${count} files")
endif()
message("CheckLayering: ${count} files, every include within its part's reach")
