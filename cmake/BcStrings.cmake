# Strings tables: JSON files copied into the layout bundles read,
#   <OUTPUT_DIR>/<Table>/<language>.json
# from sources laid out the same way, .../<Table>/<language>.json, each one flat object whose
# members are all strings, the untranslated text and then its translation:
#   {
#       "Billing Code": "..."
#   }
#
# bc_add_strings(TARGET <name> OUTPUT_DIR <dir> SOURCES <json files...>)
#   Checks each source when the project is configured, again whenever the source changes, and
#   stops with an error that names the file unless it is what the bundle's reader accepts: an
#   object whose members are all strings, each key once, in well-formed UTF-8. Creates the custom
#   target <name>, built by default, that copies the sources into their tables. Make the targets
#   that need the tables depend on it.
include_guard(GLOBAL)

# Stops with an error naming `file` unless the bytes of `file` are well-formed UTF-8: no stray
# continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
function(_bc_check_utf8 file)
    file(READ ${file} hex HEX)
    # One byte a token ("7b "), so no pattern can match across the middle of a byte.
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    set(c "[89ab][0-9a-f] ")  # a continuation byte
    set(sequences
        "[0-7][0-9a-f] "
        "c[2-9a-f] ${c}" "d[0-9a-f] ${c}"
        "e0 [ab][0-9a-f] ${c}" "e[1-9a-cef] ${c}${c}" "ed [89][0-9a-f] ${c}"
        "f0 [9ab][0-9a-f] ${c}${c}" "f[1-3] ${c}${c}${c}" "f4 8[0-9a-f] ${c}${c}")
    list(JOIN sequences "|" pattern)
    string(REGEX REPLACE "${pattern}" "" rest "${bytes}")
    if(NOT rest STREQUAL "")
        message(FATAL_ERROR "strings table ${file}: not well-formed UTF-8")
    endif()
endfunction()

# Stops with an error naming `file` unless it holds one JSON object of strings, each key once.
function(_bc_check_strings_table file)
    _bc_check_utf8(${file})
    file(READ ${file} json)
    string(JSON type ERROR_VARIABLE error TYPE "${json}")
    if(error)
        message(FATAL_ERROR "strings table ${file}: not valid JSON: ${error}")
    endif()
    if(NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "strings table ${file}: the top is ${type}, not an object")
    endif()
    string(JSON count LENGTH "${json}")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON key MEMBER "${json}" ${index})
            string(JSON type TYPE "${json}" "${key}")
            if(NOT type STREQUAL "STRING")
                message(FATAL_ERROR
                    "strings table ${file}: the value of \"${key}\" is ${type}, not a string")
            endif()
        endforeach()
    endif()
    # CMake's reader keeps one member of a repeated key. With nothing but strings in the object,
    # every string token is a key or a value, so a repeated key shows as more than two tokens a
    # member (whatever escapes spell the two).
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "S" tokens "${json}")
    string(REGEX REPLACE "[^S]" "" tokens "${tokens}")
    string(LENGTH "${tokens}" strings)
    math(EXPR members "${strings} / 2")
    if(NOT members EQUAL count)
        message(FATAL_ERROR "strings table ${file}: a key is given more than once")
    endif()
endfunction()

function(bc_add_strings)
    cmake_parse_arguments(S "" "TARGET;OUTPUT_DIR" "SOURCES" ${ARGN})
    if(NOT S_TARGET OR NOT S_OUTPUT_DIR OR NOT S_SOURCES OR S_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "usage: bc_add_strings(TARGET <name> OUTPUT_DIR <dir> SOURCES <json files...>)")
    endif()

    set(outputs)
    foreach(source IN LISTS S_SOURCES)
        get_filename_component(source ${source} ABSOLUTE)
        get_filename_component(language ${source} NAME_WLE)
        get_filename_component(extension ${source} LAST_EXT)
        get_filename_component(table ${source} DIRECTORY)
        get_filename_component(table ${table} NAME)
        # The names the reader looks for: a language is letters, digits and '_'.
        if(NOT extension STREQUAL ".json" OR NOT language MATCHES "^[A-Za-z0-9_]+$" OR
           NOT table MATCHES "^[A-Za-z0-9_-][A-Za-z0-9_.-]*$")
            message(FATAL_ERROR
                "strings table ${source}: not named <Table>/<language>.json")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        _bc_check_strings_table(${source})

        set(output ${S_OUTPUT_DIR}/${table}/${language}.json)
        add_custom_command(
            OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${S_OUTPUT_DIR}/${table}
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
            DEPENDS ${source}
            COMMENT "Copying strings table ${table}/${language}"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    add_custom_target(${S_TARGET} ALL DEPENDS ${outputs})
endfunction()
