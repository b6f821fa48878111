# Strings tables: ICU text resource files compiled by genrb into the layout bundles read,
#   <OUTPUT_DIR>/<Table>/<language>.res
# from sources laid out as .../<Table>/<language>.txt, UTF-8 with or without a byte-order mark:
#   ja {
#       "Billing Code" { "..." }
#   }
# The name before the outer brace must be the file's language: genrb names its output after it,
# and the build fails when the two differ (so a copied file cannot overwrite another language).
#
# bc_add_strings(TARGET <name> OUTPUT_DIR <dir> SOURCES <txt files...>)
#   Creates the custom target <name>, built by default, that compiles each source into its table,
#   again whenever the source changes. Make the targets that need the tables depend on it.
#
# Needs GENRB, the path of the genrb program (find_program(GENRB genrb REQUIRED)).
include_guard(GLOBAL)

function(bc_add_strings)
    cmake_parse_arguments(S "" "TARGET;OUTPUT_DIR" "SOURCES" ${ARGN})
    if(NOT S_TARGET OR NOT S_OUTPUT_DIR OR NOT S_SOURCES OR S_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "usage: bc_add_strings(TARGET <name> OUTPUT_DIR <dir> SOURCES <txt files...>)")
    endif()
    if(NOT GENRB)
        message(FATAL_ERROR "bc_add_strings: GENRB is not set; find_program(GENRB genrb) first")
    endif()

    set(outputs)
    foreach(source IN LISTS S_SOURCES)
        get_filename_component(source ${source} ABSOLUTE)
        get_filename_component(language ${source} NAME_WLE)
        get_filename_component(table ${source} DIRECTORY)
        get_filename_component(table ${table} NAME)
        # genrb writes into a fresh directory of its own per source; copying the file out by the
        # name we expect checks that the source's root name is its language.
        set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET}.genrb/${table}/${language})
        set(output ${S_OUTPUT_DIR}/${table}/${language}.res)
        add_custom_command(
            OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E rm -rf ${scratch}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${scratch} ${S_OUTPUT_DIR}/${table}
            COMMAND ${GENRB} -e UTF-8 -d ${scratch} ${source}
            COMMAND ${CMAKE_COMMAND} -E copy ${scratch}/${language}.res ${output}
            DEPENDS ${source}
            COMMENT "Compiling strings table ${table}/${language}"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    add_custom_target(${S_TARGET} ALL DEPENDS ${outputs})
endfunction()
