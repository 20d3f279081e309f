# CPack's pre-build script: removes the .comment and .note sections from the staged programs
# and libraries (strip keeps them; they only name the compilers), as dh_strip does.
find_program(VELK_STRIP NAMES strip REQUIRED)
file(GLOB_RECURSE velk_files LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*" "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/velkforpc/*")
foreach(f IN LISTS velk_files)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" velk_magic LIMIT 4 HEX)
  if(velk_magic STREQUAL "7f454c46")
    execute_process(COMMAND ${VELK_STRIP} --remove-section=.comment --remove-section=.note "${f}"
                    RESULT_VARIABLE velk_rc)
    if(NOT velk_rc EQUAL 0)
      message(FATAL_ERROR "strip of ${f} failed")
    endif()
  endif()
endforeach()
