# The Debian package (cpack -G DEB, or scripts/package.sh): everything `cmake --install`
# puts in place, below /usr, with the group, the service's account and the folders made by
# the maintainer scripts beside this file.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkforpc)
set(CPACK_PACKAGE_VENDOR "velkforPC")
set(CPACK_PACKAGE_CONTACT "velkforPC maintainers <velkforpc@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TV-guide sync that programs the recordings of this PC's recorder")
set(CPACK_PACKAGE_DESCRIPTION
  "velkforPC syncs the programmes marked on the TV-guide service's web site and turns them\n\
into timer recordings of the local PVR (an embedded simulated recorder, or a VDR).\n\
It runs in the desktop's tray, or headless as the systemd service velkforPC.")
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
# the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/sync ${CMAKE_BINARY_DIR}/prefs ${CMAKE_BINARY_DIR}/pvrapi)
# The maintainer scripts make the group and the service's account.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
# The desktop's platform plugin, setcap for the wake timer, the service's TLS roots.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, libcap2-bin, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "vdr")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
  ${CMAKE_CURRENT_LIST_DIR}/postrm ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
