# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on the packages it made (CPACK_PACKAGE_FILES), before
# they are copied to the build folder. It mends what cpack itself gets wrong for Debian:
# - a package with a shared object under usr/lib gets maintainer scripts that only run ldconfig,
#   even for a private library that ldconfig never sees; a public library's package has its
#   ldconfig trigger instead (packaging/Stage.cmake), so those scripts go;
# - a debugging-symbols package (PACKAGE-dbgsym) lists its files in md5sums by their staging
#   paths, and has no copyright file or changelog: it gets its md5sums anew and, as Debian's own
#   do, its documentation folder as a link to its package's (it depends on that exact version).
# Each package is unpacked, mended and packed again with its files owned by root.
cmake_policy(VERSION 3.25)

find_program(BC_DPKG_DEB dpkg-deb REQUIRED)
find_program(BC_MD5SUM md5sum REQUIRED)

# The scripts cpack writes when it sees a shared object under usr/lib, and nothing else.
set(ldconfig_only
    "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n+\tldconfig\n+fi\n*$")

function(bc_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error
                    OUTPUT_VARIABLE output)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed (${status}): ${error}")
    endif()
    set(bc_output "${output}" PARENT_SCOPE)
endfunction()

foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package_file MATCHES "\\.d?deb$")
        continue()
    endif()
    set(root ${package_file}.mend)
    file(REMOVE_RECURSE ${root})
    bc_run(${BC_DPKG_DEB} --raw-extract ${package_file} ${root})
    bc_run(${BC_DPKG_DEB} --field ${package_file} Package)
    string(STRIP "${bc_output}" package)

    foreach(script postinst postrm)
        if(EXISTS ${root}/DEBIAN/${script})
            file(READ ${root}/DEBIAN/${script} text)
            if(text MATCHES "${ldconfig_only}")
                file(REMOVE ${root}/DEBIAN/${script})
            endif()
        endif()
    endforeach()

    if(package MATCHES "^(.+)-dbgsym$")
        set(doc ${root}/usr/share/doc)
        file(MAKE_DIRECTORY ${doc})
        file(CREATE_LINK ${CMAKE_MATCH_1} ${doc}/${package} SYMBOLIC)
    endif()

    # md5sums: every regular file of the package, by its path in the package.
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
    list(FILTER files EXCLUDE REGEX "^DEBIAN/")
    list(SORT files)
    set(sums "")
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK ${root}/${file})
            file(MD5 ${root}/${file} sum)
            string(APPEND sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE ${root}/DEBIAN/md5sums "${sums}")

    file(REMOVE ${package_file})
    bc_run(${BC_DPKG_DEB} --root-owner-group -Zxz --build ${root} ${package_file})
    file(REMOVE_RECURSE ${root})
endforeach()
