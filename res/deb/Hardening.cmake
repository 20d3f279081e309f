# Hardening as Debian builds its packages (what lintian's hardening checks look for): fortified
# libc calls, the strong stack protector, relocations read-only and bound at start, and
# position-independent executables. Fortify needs optimisation, so Debug builds go without
# it; the fuzz build has its own instrumentation.
option(VELK_HARDENING "Build with fortify, stack protector, relro and bindnow, and PIE" ON)
if(VELK_HARDENING AND NOT VELK_FUZZ)
  # -U first: a compiler or CPPFLAGS that defines it already would warn of a redefinition.
  add_compile_options(-fstack-protector-strong
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
include(CheckPIESupported)
check_pie_supported()
