# Our own libraries serve only our programs: they are installed in a folder of their own
# (lib/velkforpc below the prefix), without development links, and the programs and libraries
# that load them find them by their run path. No ldconfig cache or shlibs entry is involved.
set(VELK_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velkforpc)

# Gives an installed program or library that links our private libraries its run path. The
# prefix is settled at install time (/usr for the package, /usr/local, a private prefix), so
# the path is set again then: the absolute one, which still counts once the program carries a
# file capability (the loader ignores $ORIGIN then), followed outside /usr by the one relative
# to the file for a moved installation. Where the new prefix's absolute path is longer than
# the configured one it cannot be written into the file and only the relative one is kept.
function(velk_private_runpath target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(dest ${CMAKE_INSTALL_BINDIR})
    set(relative "$ORIGIN/../${VELK_PRIVATE_LIBDIR}")
  else()
    set(dest ${VELK_PRIVATE_LIBDIR})
    set(relative "$ORIGIN")
  endif()
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "${CMAKE_INSTALL_PREFIX}/${VELK_PRIVATE_LIBDIR};${relative}")
  # As the file holds it (colons), to compare the room it has.
  set(configured "${CMAKE_INSTALL_PREFIX}/${VELK_PRIVATE_LIBDIR}:${relative}")
  install(CODE "
    set(velk_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}/$<TARGET_FILE_NAME:${target}>\")
    set(velk_rpath \"\${CMAKE_INSTALL_PREFIX}/${VELK_PRIVATE_LIBDIR}\")
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      string(APPEND velk_rpath \":${relative}\")
    endif()
    string(LENGTH \"\${velk_rpath}\" velk_new)
    string(LENGTH \"${configured}\" velk_old)
    if(velk_new GREATER velk_old)
      set(velk_rpath \"${relative}\")
    endif()
    file(RPATH_SET FILE \"\${velk_file}\" NEW_RPATH \"\${velk_rpath}\")
  ")
endfunction()
