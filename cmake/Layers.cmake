# The parts of the tree and whose headers each may include: the one table of the layering.
# The top CMakeLists.txt includes it (each platform layer links the layers it sees from here),
# and so does cmake/CheckLayering.cmake, the build step that checks every include against it.
#
# bc_part(NAME DIRS folders... [HEADERS prefixes...] [SEES parts...] [UNCHECKED])
#   DIRS       the part's folders; its headers are under FOLDER/include/, which is the include
#              folder its targets give their users
#   HEADERS    how its headers are written in an #include (default: each folder and a "/")
#   SEES       the parts whose headers it may include, besides its own
#   UNCHECKED  its files may include anything (tests, fuzz targets, benchmarks); no part sees it
#
# A header that no part's HEADERS name (<vector>, <cups/ppd.h>, "gtk/gtk.h") is a system or
# library header: any part may include it, as far as its targets link that library.

set(BC_PARTS "")
function(bc_part name)
    cmake_parse_arguments(P "UNCHECKED" "" "DIRS;HEADERS;SEES" ${ARGN})
    if(NOT P_HEADERS)
        list(TRANSFORM P_DIRS APPEND "/" OUTPUT_VARIABLE P_HEADERS)
    endif()
    set(BC_PARTS ${BC_PARTS} ${name} PARENT_SCOPE)
    set(BC_PART_${name}_DIRS ${P_DIRS} PARENT_SCOPE)
    set(BC_PART_${name}_HEADERS ${P_HEADERS} PARENT_SCOPE)
    set(BC_PART_${name}_SEES ${P_SEES} PARENT_SCOPE)
    set(BC_PART_${name}_UNCHECKED ${P_UNCHECKED} PARENT_SCOPE)
endfunction()

set(BC_PLATFORM platform/foundation platform/printing platform/toolkit platform/bundle)

#       part                 folders                    sees (besides itself)
bc_part(base                 DIRS base)
bc_part(platform/foundation  DIRS platform/foundation   SEES base)
bc_part(platform/printing    DIRS platform/printing     SEES base platform/foundation)
bc_part(platform/toolkit     DIRS platform/toolkit      SEES base platform/foundation)
bc_part(platform/bundle      DIRS platform/bundle       SEES base platform/foundation platform/toolkit)
# The GTK renderer: a layer above the toolkit that only GTK front ends link.
bc_part(platform/gtk         DIRS platform/gtk          SEES base platform/foundation platform/toolkit)
# The plug-in: one part (its folders see each other), with its public C headers.
bc_part(plugin               DIRS settings controls ppdutil plugin include/billingcode
                             HEADERS settings/ controls/ ppdutil/ plugin/ billingcode/
                             SEES base ${BC_PLATFORM})
# The printing side, in server/: the record's check as the printer knows it (its keys and its
# check), shared with the host: independent of the writer, so nothing of the plug-in or the
# platform.
bc_part(printcheck           DIRS server/printcheck HEADERS printcheck/  SEES base)
# The host reaches the plug-in only through the host protocols (platform/printing) and the
# module's entry symbol: it sees no header of the plug-in.
bc_part(host                 DIRS host              SEES base ${BC_PLATFORM} printcheck)
bc_part(host/gtk             DIRS host/gtk          SEES base ${BC_PLATFORM} platform/gtk host
                                                         printcheck)
# The GTK 3 module: the panel of billingcode-gtk in every application's print dialog.
bc_part(gtkmodule            DIRS gtkmodule         SEES base ${BC_PLATFORM} platform/gtk host
                                                         host/gtk printcheck)
# The configuration's one reader, and whether the files it names may be trusted: base, and the
# journal's locations (its defaults are the journal's).
bc_part(conf                 DIRS server/conf       HEADERS conf/        SEES base journal)
# The journal of the jobs a print server accounted: only base.
bc_part(journal              DIRS server/journal    HEADERS journal/     SEES base)
# The backend wrapper: the record's check, the configuration and the journal, nothing of the
# plug-in or the platform.
bc_part(queue                DIRS server/queue      HEADERS queue/       SEES base printcheck conf
                                                                              journal)
# The report of the journal: what the configuration names, and the journal's entries.
bc_part(report               DIRS server/report     HEADERS report/      SEES base conf journal)
# The user's calls for jobs held for their codes (client/heldjobs): IPP through libcups, and the
# record's keys (its check's header) to take a released job's old record off it.
bc_part(heldjobs             DIRS client/heldjobs   HEADERS heldjobs/    SEES base printcheck)
# The command that lists, releases and cancels them: the record made by the panel through the
# stand-in dialog, as the host makes it, and handed to the job by heldjobs.
bc_part(release              DIRS client/release    SEES base ${BC_PLATFORM} host printcheck
                                                         heldjobs)
# The per-session agent for jobs held for their codes: what the GTK front ends see, and the
# client library of held jobs.
bc_part(prompt               DIRS client/prompt     HEADERS prompt/
                             SEES base ${BC_PLATFORM} platform/gtk host host/gtk printcheck
                                  heldjobs)
bc_part(tests                DIRS tests fuzz bench  UNCHECKED)

# The libraries whose headers only some parts may include: each library of the table only in the
# parts its row names (a header of no row, <vector> or <nettle/aes.h>, as far as a target links it).
#
# bc_library(NAME HEADERS prefixes... PARTS parts...)
set(BC_LIBRARIES "")
function(bc_library name)
    cmake_parse_arguments(L "" "" "HEADERS;PARTS" ${ARGN})
    set(BC_LIBRARIES ${BC_LIBRARIES} ${name} PARENT_SCOPE)
    set(BC_LIBRARY_${name}_HEADERS ${L_HEADERS} PARENT_SCOPE)
    set(BC_LIBRARY_${name}_PARTS ${L_PARTS} PARENT_SCOPE)
endfunction()

#          library   headers        parts that may include them
# libcups: the desktop side's PPD and job calls; the printing side reads its options itself and
# starts like a small C program.
bc_library(libcups   HEADERS cups/  PARTS platform/printing plugin host host/gtk gtkmodule prompt
                                    heldjobs release)
# GTK: the renderer and the GTK front ends only, never the headless platform layers.
bc_library(gtk       HEADERS gtk/ gdk/  PARTS platform/gtk host/gtk gtkmodule prompt)
# The journal's databases: the journal alone.
bc_library(sqlite    HEADERS sqlite3.h  PARTS journal)
bc_library(libpq     HEADERS libpq-fe.h postgresql/  PARTS journal)

# The library of the table whose headers `header` is one of (an #include's text), or "".
function(bc_library_of_header header out)
    set(found "")
    foreach(library IN LISTS BC_LIBRARIES)
        foreach(prefix IN LISTS BC_LIBRARY_${library}_HEADERS)
            string(LENGTH "${prefix}" length)
            string(SUBSTRING "${header}" 0 ${length} start)
            if(start STREQUAL prefix)
                set(found ${library})
            endif()
        endforeach()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The part with the longest entry of its list FIELD (DIRS or HEADERS), each with `suffix` added,
# that `subject` begins with; "" when none does.
function(bc_part_by_longest_prefix subject field suffix out)
    set(found "")
    set(found_length 0)
    foreach(part IN LISTS BC_PARTS)
        foreach(prefix IN LISTS BC_PART_${part}_${field})
            string(APPEND prefix "${suffix}")
            string(LENGTH "${prefix}" length)
            string(SUBSTRING "${subject}" 0 ${length} start)
            if(start STREQUAL prefix AND length GREATER found_length)
                set(found ${part})
                set(found_length ${length})
            endif()
        endforeach()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The part that a path of the tree belongs to (the part with the longest folder that holds it),
# or "" for a path in no part.
function(bc_part_of_path path out)
    bc_part_by_longest_prefix("${path}/" DIRS "/" found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The part whose header an #include names as written (the longest HEADERS prefix), or "" for a
# system or library header.
function(bc_part_of_header header out)
    bc_part_by_longest_prefix("${header}" HEADERS "" found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The checked files of the tree at ROOT (sources and headers of every part but the unchecked
# ones), relative to ROOT and sorted. With CONFIGURE_DEPENDS, a file added or removed makes the
# build configure again.
function(bc_layered_sources root out)
    cmake_parse_arguments(S "CONFIGURE_DEPENDS" "" "" ${ARGN})
    set(patterns "")
    foreach(part IN LISTS BC_PARTS)
        if(NOT BC_PART_${part}_UNCHECKED)
            foreach(dir IN LISTS BC_PART_${part}_DIRS)
                foreach(extension h hpp c cc cpp)
                    list(APPEND patterns ${root}/${dir}/*.${extension})
                endforeach()
            endforeach()
        endif()
    endforeach()
    set(depends "")
    if(S_CONFIGURE_DEPENDS)
        set(depends CONFIGURE_DEPENDS)
    endif()
    file(GLOB_RECURSE files ${depends} RELATIVE ${root} LIST_DIRECTORIES false ${patterns})
    set(sources "")
    foreach(file IN LISTS files)
        bc_part_of_path(${file} part)
        if(NOT BC_PART_${part}_UNCHECKED)
            list(APPEND sources ${file})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES sources)
    list(SORT sources)
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
