# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once every package's files are staged, in
# CPACK_TEMPORARY_DIRECTORY/COMPONENT, and before the packages are made. It does to the files what
# Debian's packaging tools do, so that no install() rule has to:
# - a configuration folder installed under the prefix (DESTINATION etc/...) moves to /etc, the
#   configuration folder of the prefix /usr, and every file there becomes a conffile;
# - man pages are compressed with gzip -9n (no name or time stamp, so the same page gives the same
#   bytes), and so are changelogs and any document over 4 KiB in usr/share/doc but the copyright;
# - a public shared library (lib*.so.N in usr/lib or its multi-arch folder) gets its shlibs line
#   and an ldconfig trigger;
# - a package's maintainer scripts are packaging/PACKAGE.postrm (and .preinst, .postinst, .prerm)
#   where there are any.
# The control files go to CPACK_BC_CONTROL_DIR/COMPONENT/ and are named to cpack here.

cmake_policy(VERSION 3.25)

find_program(BC_GZIP gzip REQUIRED)
find_program(BC_READELF readelf REQUIRED)

function(bc_gzip file)
    if(IS_SYMLINK ${file})
        # A link to another page: it points at the compressed page instead.
        file(READ_SYMLINK ${file} target)
        file(REMOVE ${file})
        file(CREATE_LINK ${target}.gz ${file}.gz SYMBOLIC)
        return()
    endif()
    execute_process(COMMAND ${BC_GZIP} -9nf ${file} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${file} failed (${status})")
    endif()
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
    set(control ${CPACK_BC_CONTROL_DIR}/${component})
    file(REMOVE_RECURSE ${control})
    file(MAKE_DIRECTORY ${control})
    set(extra "")

    if(IS_DIRECTORY ${root}/usr/etc)
        file(COPY ${root}/usr/etc/ DESTINATION ${root}/etc)
        file(REMOVE_RECURSE ${root}/usr/etc)
    endif()
    file(GLOB_RECURSE conffiles LIST_DIRECTORIES false RELATIVE ${root} ${root}/etc/*)
    if(conffiles)
        list(SORT conffiles)
        list(TRANSFORM conffiles PREPEND /)
        list(JOIN conffiles "\n" text)
        file(WRITE ${control}/conffiles "${text}\n")
        list(APPEND extra ${control}/conffiles)
    endif()

    file(GLOB_RECURSE pages LIST_DIRECTORIES false ${root}/usr/share/man/*)
    file(GLOB docs LIST_DIRECTORIES false ${root}/usr/share/doc/*/*)
    foreach(file IN LISTS pages docs)
        get_filename_component(name ${file} NAME)
        if(name MATCHES "\\.gz$" OR name STREQUAL "copyright")
            continue()
        endif()
        file(SIZE ${file} size)
        if(file IN_LIST pages OR name MATCHES "^changelog" OR size GREATER 4096)
            bc_gzip(${file})
        endif()
    endforeach()

    file(GLOB libraries LIST_DIRECTORIES false ${root}/usr/lib/lib*.so.* ${root}/usr/lib/*/lib*.so.*)
    set(shlibs "")
    foreach(library IN LISTS libraries)
        if(IS_SYMLINK ${library})
            continue()
        endif()
        execute_process(COMMAND ${BC_READELF} -d ${library} OUTPUT_VARIABLE dynamic)
        if(dynamic MATCHES "\\(SONAME\\)[^[]*\\[(lib[^]]+)\\.so\\.([0-9]+)\\]")
            string(TOUPPER ${component} upper)
            set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
            list(APPEND shlibs
                 "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${package} (>= ${CPACK_BC_PACKAGE_VERSION})\n")
        endif()
    endforeach()
    if(shlibs)
        list(REMOVE_DUPLICATES shlibs)
        string(JOIN "" text ${shlibs})
        file(WRITE ${control}/shlibs "${text}")
        file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
        list(APPEND extra ${control}/shlibs ${control}/triggers)
    endif()

    string(TOUPPER ${component} upper)
    foreach(script preinst postinst prerm postrm)
        set(source ${CMAKE_CURRENT_LIST_DIR}/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}.${script})
        if(EXISTS ${source})
            file(COPY_FILE ${source} ${control}/${script})
            list(APPEND extra ${control}/${script})
        endif()
    endforeach()
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${extra})
endforeach()
