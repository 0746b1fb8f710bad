# What `cmake --install` puts where, and the packages CPack makes of it:
# .tar.gz and .deb on Linux, .zip on Windows. Every package holds stripped
# binaries and the licence.
#
# The command's files are the component "command", and that component is
# what CPack installs (CPACK_INSTALL_CMAKE_PROJECTS below). An install of
# one component records its files in install_manifest_COMPONENT.txt, so
# cpack leaves alone the install_manifest.txt of a plain `cmake --install`,
# from which the README's uninstall line deletes: an install of everything
# into CPack's staging folder would rewrite that file with the package's
# paths (/usr/bin/Vorlamint...), and the uninstall line would then delete
# what the .deb installed.

# The package and its documentation folder are lower-case; the command is
# not.
set(CMAKE_INSTALL_DOCDIR share/doc/vorlamint CACHE PATH "Documentation")
include(GNUInstallDirs)

set(VORLAMINT_MAINTAINER "The Vorlamint developers <developers@vorlamint.invalid>"
    CACHE STRING "The package maintainer, as \"Name <address>\"")

if(WIN32)
  install(TARGETS Vorlamint RUNTIME DESTINATION . COMPONENT command)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION . COMPONENT command)
else()
  install(TARGETS Vorlamint RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT command)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT command)
  # Machine-readable (DEP-5) copyright, where Debian looks for it.
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT command)

  # The manual page and the Debian changelog, compressed without a name or
  # time stamp so that every build gives the same bytes.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
  add_custom_command(
    OUTPUT ${docs}/Vorlamint.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/Vorlamint.1
            ${docs}/Vorlamint.1
    COMMAND ${GZIP_PROGRAM} -9nf ${docs}/Vorlamint.1
    DEPENDS doc/Vorlamint.1
    VERBATIM)
  add_custom_command(
    OUTPUT ${docs}/changelog.gz
    COMMAND
      ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
      -DOUT=${docs}/changelog -DPACKAGE=vorlamint
      -DMAINTAINER=${VORLAMINT_MAINTAINER} -P
      ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_changelog.cmake
    COMMAND ${GZIP_PROGRAM} -9nf ${docs}/changelog
    DEPENDS CHANGELOG.md cmake/debian_changelog.cmake
    VERBATIM)
  add_custom_target(vorlamint_docs ALL DEPENDS ${docs}/Vorlamint.1.gz
                                               ${docs}/changelog.gz)
  install(FILES ${docs}/Vorlamint.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT command)
  install(FILES ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT command)
endif()

# Packages. File names carry the system and processor, so that the builds
# for every platform can share one folder.
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" vorlamint_system)
set(CPACK_PACKAGE_NAME vorlamint)
set(CPACK_PACKAGE_FILE_NAME "vorlamint-${PROJECT_VERSION}-${vorlamint_system}")
set(CPACK_PACKAGE_VENDOR "The Vorlamint developers")
set(CPACK_PACKAGE_CONTACT "${VORLAMINT_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};command;/")
# Owner root and fixed modes, whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)

# Debian. lintian reports no error, warning or pedantic note on the .deb.
# With --display-info it adds three notes, left as they are:
# - hardening-no-fortify-functions: the one unchecked call, read(), gets a
#   buffer whose size the compiler cannot see, so there is nothing to check;
# - extra-license-file: LICENSE goes into every package, the .deb included;
# - binary-has-unneeded-section .comment: CPack strips with plain `strip`,
#   which keeps the compiler's version note.
# What lintian cannot see: the project has no maintainer address of its
# own. The default is a placeholder in the reserved .invalid domain; a
# distributor sets -DVORLAMINT_MAINTAINER="Name <address>" (which also goes
# into the changelog), and adds a Homepage once there is one.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compact an HTML file into a single line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vorlamint strips the indentation of every line of an HTML file, deletes
every <!-- ... --> comment and every line break, and writes the result to a
second file or back over the same file.
.
It knows nothing of HTML beyond the two comment markers and works on bytes,
so any character set passes through. The input is converted while it is
read, in constant memory, and the output is replaced atomically, so that it
never holds half a result.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends is read from the packaged programs, never written by hand: by
# dpkg-shlibdeps in a native build, and for a cross build, whose libraries
# dpkg-shlibdeps does not know, by cmake/deb_depends.cmake from the
# libraries and C library versions the programs ask for. That script also
# stops a native build's cpack where dpkg-shlibdeps is missing, which CPack
# would take for a package with no dependencies.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_depends.cmake)
if(CMAKE_CROSSCOMPILING)
  set(CPACK_VORLAMINT_READELF "${CMAKE_READELF}")
  string(REPLACE "aarch64" "arm64" deb_arch "${CMAKE_SYSTEM_PROCESSOR}")
  string(REPLACE "x86_64" "amd64" deb_arch "${deb_arch}")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
endif()
include(CPack)
