# Checks, when the build is configured, that no target of a part hands out an include folder of
# the source tree but its own part's: each source-tree folder in a target's INCLUDE_DIRECTORIES
# or INTERFACE_INCLUDE_DIRECTORIES must be FOLDER/include of a folder of the target's own part
# (cmake/Layers.cmake). Another part's headers reach a target only by linking that part's target
# (which brings its include folder), never by naming the folder by hand; a part's other folders
# are private to it. Unchecked parts (tests, fuzz targets, benchmarks) may name any folder.
#
# bc_check_include_folders() runs the check over every target defined so far under the source
# tree and stops the configuration at the first faults, naming each.

function(bc_targets_under dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        bc_targets_under(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(bc_check_include_folders)
    bc_targets_under(${PROJECT_SOURCE_DIR} targets)
    set(faults "")
    foreach(target IN LISTS targets)
        # The part of the target's first source file (a target may be defined in a part's parent
        # folder), else of the folder that defines it.
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(where ${source_dir})
        get_target_property(sources ${target} SOURCES)
        if(sources)
            list(GET sources 0 first)
            if(NOT first MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${first}")
                cmake_path(GET first PARENT_PATH first_dir)
                set(where ${source_dir}/${first_dir})
            endif()
        endif()
        cmake_path(NORMAL_PATH where)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${where})
        string(REGEX REPLACE "/$" "" relative "${relative}")
        bc_part_of_path("${relative}" part)
        if(part STREQUAL "" OR BC_PART_${part}_UNCHECKED)
            continue()
        endif()
        set(own "")
        foreach(dir IN LISTS BC_PART_${part}_DIRS)
            list(APPEND own ${PROJECT_SOURCE_DIR}/${dir}/include)
        endforeach()
        foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(folders ${target} ${property})
            if(NOT folders)
                continue()
            endif()
            foreach(folder IN LISTS folders)
                # $<BUILD_INTERFACE:...> and the like: the folder inside
                string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" folder "${folder}")
                if(folder MATCHES "^\\$<")
                    continue()
                endif()
                cmake_path(NORMAL_PATH folder)
                string(REGEX REPLACE "/$" "" folder "${folder}")
                cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" NORMALIZE in_tree)
                if(NOT in_tree OR folder IN_LIST own)
                    continue()
                endif()
                list(APPEND faults "${target} (${part}) has the include folder ${folder}")
            endforeach()
        endforeach()
    endforeach()
    if(faults)
        list(JOIN faults "\n  " text)
        message(FATAL_ERROR "A target names an include folder that is not its own part's (link "
                            "that part's target instead):\n  ${text}")
    endif()
endfunction()
