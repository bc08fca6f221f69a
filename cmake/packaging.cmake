# Installation and the Debian package.
#
# `cmake --install build/release` puts mips and mipsx in bin/, their
# manual pages in share/man/man1/ (mipsx's Italian one in
# share/man/it/man1/), and the README with the examples (and their input
# files) and the licence (as Debian's machine-readable
# copyright file) in share/doc/mips/ (under /usr/local unless --prefix says
# otherwise). `cpack` in the build folder makes a .deb of the same files
# under /usr.
include(GNUInstallDirs)

install(TARGETS mips mipsx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale/ DESTINATION ${CMAKE_INSTALL_LOCALEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/mips.1 ${CMAKE_SOURCE_DIR}/man/mipsx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/man/it/mipsx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.mips" PATTERN "*.session" PATTERN "*.input")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mips)
set(CPACK_PACKAGE_VENDOR "mips developers")
set(CPACK_PACKAGE_CONTACT "mips developers <mips@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "assembler, emulator and debugger for a small MIPS-like CPU")
set(CPACK_PACKAGE_DESCRIPTION
    "mips assembles a program for a small 32-bit CPU modelled on MIPS into a 64 KiB memory, runs it with five memory-mapped console ports, and with -d opens an interactive debug console with breakpoints, single steps and a register dump. mipsx, beside it, reports each assembly error and learner warning at its line and column, lists addresses, words and labels, and runs a program with only its own output on standard output. Made for people learning how a CPU and its assembler work.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries in this machine's package database,
# which in a cross build holds none of the target's.
find_program(MIPS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MIPS_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# CPack takes the architecture from dpkg, that is this machine's.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
