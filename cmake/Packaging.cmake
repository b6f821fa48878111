# Where `cmake --install` puts things, and the Debian packages `cpack -G DEB` makes of them.
#
# Included from the top CMakeLists.txt before any part: the parts' install() rules use the folders
# and the function below. The CPack settings are made at the end of the top folder (deferred),
# once every part has declared its install() rules.
#
# Every install() names one of the components below; each component is one package. A rule
# without COMPONENT, or with a component this table lacks, stops the configuration (a file in no
# package would be installed by `cmake --install` and silently missing from the packages).
#
#   component  package                 holds
#   desktop    billingcode-desktop     pde-host, pde-print, the bundle, the private platform library
#   gtk        libbillingcode-gtk0     libbillingcode-gtk.so.0, the GTK module and its session file
#   gtk-dev    libbillingcode-gtk-dev  its header, pkg-config file and the .so link; billingcode.h
#   server     billingcode-server      the printing side: the backend wrapper, its report and tools

# The platform library is private to the programs and modules of these packages: its interface is
# the stand-in desktop's, which changes with them, so it has no version and lives beside the bundle
# in PREFIX/lib/billingcode/, found through a RUNPATH relative to each file that links it.
set(BC_INSTALL_PRIVATE_LIBDIR lib/billingcode)
# Public libraries, their pkg-config files and GTK modules go to the multi-arch folder where the
# system has one (lib/x86_64-linux-gnu on Debian); so does GNUInstallDirs' CMAKE_INSTALL_LIBDIR.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
        CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
set(BC_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(BC_INSTALL_PKGCONFIGDIR ${BC_INSTALL_LIBDIR}/pkgconfig)
set(BC_INSTALL_GTK_MODULEDIR ${BC_INSTALL_LIBDIR}/gtk-3.0/modules)
set(BC_INSTALL_INCLUDEDIR include)
set(BC_INSTALL_BUNDLE ${BC_INSTALL_PRIVATE_LIBDIR}/BillingCode.plugin)
set(BC_INSTALL_MANDIR share/man)

# Sets TARGET's installed RUNPATH so that, installed in DESTINATION (a folder under the prefix),
# it finds the private platform library: every target that links pdeplatform and is installed
# calls this with the DESTINATION of its install().
function(bc_private_runpath target destination)
    cmake_path(RELATIVE_PATH BC_INSTALL_PRIVATE_LIBDIR BASE_DIRECTORY ${destination}
               OUTPUT_VARIABLE relative)
    string(REGEX REPLACE "/$" "" relative "${relative}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${relative}")
endfunction()

# The packages' maintainer: a distributor sets BC_PACKAGE_MAINTAINER; the default is the
# Debian tools' own setting (DEBFULLNAME and DEBEMAIL) when the environment has both.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(bc_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(bc_default_maintainer "Billing Code maintainers <maintainers@billingcode.org>")
endif()
set(BC_PACKAGE_MAINTAINER "${bc_default_maintainer}"
    CACHE STRING "Maintainer field of the Debian packages: Name <address>")
if(NOT BC_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "BC_PACKAGE_MAINTAINER is \"${BC_PACKAGE_MAINTAINER}\", "
                        "not \"Name <user@host.domain>\"")
endif()

# The components and their packages. Dependencies on libraries come from dpkg-shlibdeps; the
# ones here are the packages' dependencies on each other (the exact version: they share the
# private library's interface) and on what runs them.
set(BC_PACKAGE_COMPONENTS desktop gtk gtk-apps gtk-dev server)
set(BC_PACKAGE_desktop billingcode-desktop)
set(BC_PACKAGE_gtk libbillingcode-gtk0)
set(BC_PACKAGE_gtk-apps billingcode-gtk)
set(BC_PACKAGE_gtk-dev libbillingcode-gtk-dev)
set(BC_PACKAGE_server billingcode-server)
set(BC_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The changelog's newest entry names the packages' version: the project's version, a dash and
# the packaging's revision.
file(STRINGS ${BC_PACKAGING_DIR}/changelog bc_changelog_head LIMIT_COUNT 1)
if(NOT bc_changelog_head MATCHES "^billingcode \\(([^-()]+)-([0-9]+)\\) ")
    message(FATAL_ERROR "packaging/changelog: the first line names no version: ${bc_changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is for ${CMAKE_MATCH_1}, the project "
                        "is ${PROJECT_VERSION}: add an entry for this version")
endif()
set(BC_PACKAGE_REVISION ${CMAKE_MATCH_2})
set(BC_PACKAGE_VERSION ${PROJECT_VERSION}-${BC_PACKAGE_REVISION})

# Examples for the printing side (server/queue/): its configuration and the cupsd policy.
set(BC_INSTALL_EXAMPLESDIR_server share/doc/${BC_PACKAGE_server}/examples)

function(bc_finish_packaging)
    # Every install() rule has a component of the table.
    get_cmake_property(components COMPONENTS)
    set(packaged "")
    foreach(component IN LISTS components)
        if(NOT component IN_LIST BC_PACKAGE_COMPONENTS)
            message(FATAL_ERROR "an install() rule has the component \"${component}\" (without "
                "COMPONENT: \"Unspecified\"), which is in no package: give it one of "
                "${BC_PACKAGE_COMPONENTS} (cmake/Packaging.cmake)")
        endif()
    endforeach()
    # A component is packaged when an install() rule of the project uses it (the GTK
    # components are empty without GTK).
    foreach(component IN LISTS BC_PACKAGE_COMPONENTS)
        if(component IN_LIST components)
            list(APPEND packaged ${component})
        endif()
    endforeach()
    # Each package's documentation folder holds the copyright file and the changelog, and those
    # of the desktop and the printing side the README and a Debian-specific note (compressed in
    # the package as Debian compresses documentation, by packaging/Stage.cmake). A package's
    # lintian overrides, when it has any, are packaging/PACKAGE.lintian-overrides.
    foreach(component IN LISTS packaged)
        set(package ${BC_PACKAGE_${component}})
        set(doc share/doc/${package})
        install(FILES ${BC_PACKAGING_DIR}/copyright DESTINATION ${doc} COMPONENT ${component})
        install(FILES ${BC_PACKAGING_DIR}/changelog DESTINATION ${doc} RENAME changelog.Debian
                COMPONENT ${component})
        if(component MATCHES "^(desktop|gtk-apps|server)$")
            install(FILES ${PROJECT_SOURCE_DIR}/README.md ${BC_PACKAGING_DIR}/README.Debian
                    DESTINATION ${doc} COMPONENT ${component})
        endif()
        if(component STREQUAL "gtk-dev")
            # The C header of the functions the module exports, for hosts that look them up.
            install(FILES ${PROJECT_SOURCE_DIR}/include/billingcode/billingcode.h
                    DESTINATION ${BC_INSTALL_INCLUDEDIR}/billingcode COMPONENT gtk-dev)
        endif()
        set(overrides ${BC_PACKAGING_DIR}/${package}.lintian-overrides)
        if(EXISTS ${overrides})
            install(FILES ${overrides} DESTINATION share/lintian/overrides RENAME ${package}
                    COMPONENT ${component})
        endif()
    endforeach()


    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME billingcode)
    set(CPACK_PACKAGE_VENDOR "Billing Code")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL ${packaged})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_RELEASE ${BC_PACKAGE_REVISION})
    set(CPACK_DEBIAN_PACKAGE_SOURCE billingcode)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BC_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The platform library is in the desktop package; dpkg-shlibdeps finds it in the build.
    # The platform library is in the desktop package and the GTK library in its own; dpkg-shlibdeps
    # finds both in the build (the dependencies on our packages are the explicit ones below).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/host)
    # Programs and libraries are stripped; with debugging information in the build, it goes to
    # one PACKAGE-dbgsym package beside each.
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
        set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
    else()
        set(CPACK_STRIP_FILES ON)
    endif()
    # What Debian's tools do to a package's files (man pages compressed, /etc, conffiles, the
    # shlibs and ldconfig trigger of a public library): packaging/Stage.cmake, which writes the
    # control files in CPACK_BC_CONTROL_DIR.
    set(CPACK_PRE_BUILD_SCRIPTS ${BC_PACKAGING_DIR}/Stage.cmake)
    # What cpack gets wrong (maintainer scripts that run ldconfig for a private library, the
    # dbgsym packages' md5sums and documentation): packaging/Finish.cmake mends the packages.
    set(CPACK_POST_BUILD_SCRIPTS ${BC_PACKAGING_DIR}/Finish.cmake)
    set(CPACK_BC_CONTROL_DIR ${CMAKE_BINARY_DIR}/packaging)
    set(CPACK_BC_PACKAGE_VERSION ${BC_PACKAGE_VERSION})
    # An install() with an absolute DESTINATION lands in the package too, not in this machine's
    # folder (`cmake --install --prefix` would still write there: destinations are relative).
    set(CPACK_SET_DESTDIR ON)
    set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})

    set(same "(= ${BC_PACKAGE_VERSION})")
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ${BC_PACKAGE_desktop})
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "billing-code panel for print dialogs, and a stand-in dialog
The billing-code panel of a multifunction printer's print dialog, as a
plug-in bundle, with pde-host, the stand-in print dialog that opens the
panel on a job and checks the billing-code record it writes. The panel in
GTK 3's print dialog is in the package billingcode-gtk.")
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS "${BC_PACKAGE_gtk-apps}, ${BC_PACKAGE_server}")
    # The bundle's module loads libcrypto.so.3 at its first cipher call (settings/CodeCipher.cpp),
    # so dpkg-shlibdeps does not see it; without it no record can be written.
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "libssl3")

    set(CPACK_DEBIAN_GTK_PACKAGE_NAME ${BC_PACKAGE_gtk})
    set(CPACK_DEBIAN_GTK_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_GTK_PACKAGE_DEPENDS "${BC_PACKAGE_desktop} ${same}")
    set(CPACK_DEBIAN_GTK_DESCRIPTION "billing-code panel as a tab of GTK 3's print dialog (library)
The library that adds the billing-code panel of the plug-in bundle to GTK 3's
print dialog as a tab, for applications that print through
GtkPrintOperation.")

    # The GTK front ends apart from the library, so that a program linking the library does not
    # turn the module on in every session.
    set(CPACK_DEBIAN_GTK-APPS_PACKAGE_NAME ${BC_PACKAGE_gtk-apps})
    set(CPACK_DEBIAN_GTK-APPS_PACKAGE_SECTION x11)
    set(CPACK_DEBIAN_GTK-APPS_PACKAGE_DEPENDS "${BC_PACKAGE_gtk} ${same}")
    set(CPACK_DEBIAN_GTK-APPS_DESCRIPTION "billing-code panel in every GTK 3 application's print dialog
The GTK 3 module that adds the billing-code panel as a tab to the print
dialog of every GTK 3 application, enabled for X sessions, and pde-print,
which prints files through GTK's print dialog with the panel as a tab.")

    set(CPACK_DEBIAN_GTK-DEV_PACKAGE_NAME ${BC_PACKAGE_gtk-dev})
    set(CPACK_DEBIAN_GTK-DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_GTK-DEV_PACKAGE_DEPENDS "${BC_PACKAGE_gtk} ${same}, libgtk-3-dev")
    set(CPACK_DEBIAN_GTK-DEV_DESCRIPTION "billing-code panel for GTK 3's print dialog (development files)
The header, pkg-config file and link of the library that adds the
billing-code panel to GTK 3's print dialog, and the C header of the
functions the plug-in's module exports.")

    set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ${BC_PACKAGE_server})
    set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "cups")
    # libpq is loaded when a journal is a PostgreSQL database (server/journal/Libpq.h), SQLite
    # when a journal or a spool is an SQLite file (server/journal/SqliteLib.h), nettle when a
    # record's encrypted copies are checked (server/printcheck/NettleAes.h): dpkg-shlibdeps sees
    # none of them.
    set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libpq5, libsqlite3-0, libnettle8")
    set(CPACK_DEBIAN_SERVER_DESCRIPTION "billing-code checks for CUPS print queues
The printing side of the billing-code panel: it checks the billing-code
record a job brings against the queue's policy.")

    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL bc_finish_packaging)
