# The Debian package (cpack -G DEB, or scripts/package.sh): everything `cmake --install`
# puts in place, below /usr, with the group, the service's account and the folders made by
# the maintainer scripts beside this file.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkforpc)
set(CPACK_PACKAGE_VENDOR "velkforPC")
# The package's Maintainer field (and its changelog's signature): name and a real address.
set(VELK_PACKAGE_MAINTAINER "velkforPC maintainers <maintainers@velkforpc.org>" CACHE STRING
    "Maintainer of the Debian package: \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VELK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TV-guide sync that programs the recordings of this PC's recorder")
# Lines of the extended description stay within 80 columns (Debian policy 3.4.1).
set(CPACK_PACKAGE_DESCRIPTION
  "velkforPC syncs the programmes marked on the TV-guide service's web site\n\
and turns them into timer recordings of the local PVR (an embedded simulated\n\
recorder, or a VDR). It runs in the desktop's tray for the members of the group\n\
velkforpc, or headless as the systemd service velkforPC.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Absolute destinations (/etc/xdg) land in the package, not on the building machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The libraries' packages from what the programs are linked with; our own libraries are in
# the package itself (a private folder, res/deb/PrivateLibs.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/sync ${CMAKE_BINARY_DIR}/prefs ${CMAKE_BINARY_DIR}/pvrapi)
# Beside what the programs link: passwd for the maintainer scripts (group and account), and
# Qt's SVG plugins, which no program links but which draw every button icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, libqt6svg6")
# The desktop's platform plugin (the headless service does without), Qt's own texts of the
# standard dialogs and edit menus in German, French and Italian (English is built in; 13 MB
# that an English-only machine does without), setcap for the wake timer (postinst says when
# it is missing), the service's TLS roots.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-qpa-plugins, qt6-translations-l10n, libcap2-bin, ca-certificates")
# The real recorder behind the PVR engine "vdr".
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "vdr")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
  ${CMAKE_CURRENT_LIST_DIR}/postrm ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What strip leaves and dh_strip would not: the compilers' .comment and .note sections.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripSections.cmake)

# /usr/share/doc/velkforpc: the machine-readable copyright and the changelog (a native
# package's changelog.gz, compressed with gzip -9n as Debian's tools do). Beside them the
# package's lintian overrides, each with its reason.
set(velk_deb_out ${CMAKE_BINARY_DIR}/res/deb)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${velk_deb_out}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${velk_deb_out}/changelog
                OUTPUT_FILE ${velk_deb_out}/changelog.gz RESULT_VARIABLE velk_gzip_rc)
if(NOT velk_gzip_rc EQUAL 0)
  message(FATAL_ERROR "gzip of the package's changelog failed")
endif()
set(VELK_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/velkforpc)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${velk_deb_out}/changelog.gz
        DESTINATION ${VELK_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velkforpc)
include(CPack)
