# What `cmake --install` puts where, and the packages CPack makes of it:
# .tar.gz and .deb on Linux, .zip on Windows. Every package holds stripped
# binaries and the licence. Where the build names a shared build of the
# library (VORLAMINT_SHARED_BUILD, as scripts/release does), the packages
# hold the library too: the .zip its DLL, import library, headers and
# CMake and pkg-config files, and two more .debs its Debian split,
# libvorlamint0 and libvorlamint-dev (cmake/package_contents.cmake).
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
  install(TARGETS Vorlamint vorlamint-many RUNTIME DESTINATION . COMPONENT command)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION . COMPONENT command)
else()
  install(TARGETS Vorlamint vorlamint-many RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT command)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT command)
  # The commands are linked statically on purpose: starting the dynamic
  # loader and the shared C library was most of a run on a small page
  # (BENCHMARKS.md). Lintian is told so.
  if(VORLAMINT_STATIC_COMMANDS)
    install(FILES doc/lintian-overrides DESTINATION share/lintian/overrides
            RENAME vorlamint COMPONENT command)
  endif()
  # Machine-readable (DEP-5) copyright, where Debian looks for it.
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT command)

  # The manual page and the Debian changelog, compressed without a name or
  # time stamp so that every build gives the same bytes.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
  foreach(page Vorlamint.1 vorlamint-many.1)
    add_custom_command(
      OUTPUT ${docs}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}
              ${docs}/${page}
      COMMAND ${GZIP_PROGRAM} -9nf ${docs}/${page}
      DEPENDS doc/${page}
      VERBATIM)
  endforeach()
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
                                               ${docs}/vorlamint-many.1.gz
                                               ${docs}/changelog.gz)
  install(FILES ${docs}/Vorlamint.1.gz ${docs}/vorlamint-many.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT command)
  install(FILES ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT command)

  # Each of the library's Debian packages has the copyright and changelog
  # in a documentation folder of its own, as Debian asks of every package.
  # They come from the shared build, with the rest of what the two packages
  # hold but the static library.
  if(BUILD_SHARED_LIBS)
    install(FILES doc/copyright ${docs}/changelog.gz
            DESTINATION share/doc/libvorlamint${PROJECT_VERSION_MAJOR}
            COMPONENT library_runtime EXCLUDE_FROM_ALL)
    install(FILES doc/copyright ${docs}/changelog.gz
            DESTINATION share/doc/libvorlamint-dev
            COMPONENT library_dev EXCLUDE_FROM_ALL)
  endif()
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
set(VORLAMINT_SHARED_BUILD "" CACHE PATH
    "A build of this project with -DBUILD_SHARED_LIBS=ON whose library cpack packages too")
set(CPACK_VORLAMINT_BUILD "${CMAKE_BINARY_DIR}")
set(CPACK_VORLAMINT_SHARED_BUILD "${VORLAMINT_SHARED_BUILD}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_contents.cmake)
# Owner root and fixed modes, whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)

# Debian. lintian reports no error, warning or pedantic note on the .debs.
# With --display-info it adds these notes, left as they are:
# - hardening-no-fortify-functions: the one unchecked call, read(), gets a
#   buffer whose size the compiler cannot see, so there is nothing to check;
# - extra-license-file: LICENSE goes into every package, the .deb included;
# - binary-has-unneeded-section .comment, and for the static library
#   static-library-has-unneeded-sections .comment: CPack strips with plain
#   `strip`, which keeps the compiler's version note, and leaves a static
#   library as it is (built without debugging information);
# - no-symbols-control-file: libvorlamint0 has a shlibs file (below).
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
# dpkg-shlibdeps for the command of a native build, and for a cross build,
# whose libraries dpkg-shlibdeps does not know, and the library's packages
# (below), by cmake/deb_depends.cmake from the libraries and C library
# versions the programs ask for. That script also stops a native build's
# cpack where dpkg-shlibdeps is missing, which CPack would take for a
# package with no dependencies.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_depends.cmake)
set(CPACK_VORLAMINT_READELF "${CMAKE_READELF}")
if(CMAKE_CROSSCOMPILING)
  string(REPLACE "aarch64" "arm64" deb_arch "${CMAKE_SYSTEM_PROCESSOR}")
  string(REPLACE "x86_64" "amd64" deb_arch "${deb_arch}")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The library's Debian packages (components library_runtime and
# library_dev, cmake/library.cmake), from the same source as the command.
set(deb_library libvorlamint${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_RUNTIME_PACKAGE_NAME ${deb_library})
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_NAME libvorlamint-dev)
set(CPACK_DEBIAN_LIBRARY_RUNTIME_PACKAGE_SOURCE vorlamint)
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_SOURCE vorlamint)
set(CPACK_DEBIAN_LIBRARY_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_SECTION libdevel)
set(library_description
    "Vorlamint strips the indentation of every line of HTML, deletes every
<!-- ... --> comment and every line break, and passes everything else
through byte for byte. This library gives a program the same conversion
through a C interface, with a C++ wrapper: on a buffer, on input in pieces
of any size in constant memory, or on a file, which it replaces
atomically.")
set(CPACK_DEBIAN_LIBRARY_RUNTIME_DESCRIPTION
    "library that compacts HTML into a single line
${library_description}
.
This package holds the shared library.")
set(CPACK_DEBIAN_LIBRARY_DEV_DESCRIPTION
    "library that compacts HTML into a single line - development files
${library_description}
.
This package holds what building against the library takes: the headers,
the static library, a CMake package (find_package(vorlamint)) and a
pkg-config file (vorlamint.pc).")
# The headers and the link are for the shared library of the same version.
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_DEPENDS
    "${deb_library} (= ${PROJECT_VERSION})")
# The shared library's package names, in its shlibs file, the package that
# a program built against it depends on (dpkg-shlibdeps reads it): this
# version or a later one, as each version may add to the interface. Its
# trigger has dpkg update the loader's cache once it is done.
set(deb_control ${CMAKE_CURRENT_BINARY_DIR}/deb/${deb_library})
file(WRITE ${deb_control}/shlibs
     "libvorlamint ${PROJECT_VERSION_MAJOR} ${deb_library} (>= ${PROJECT_VERSION})\n")
file(WRITE ${deb_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${deb_control}/shlibs;${deb_control}/triggers")
# CPack's own dpkg-shlibdeps run would also give a package that holds a
# shared library maintainer scripts that call ldconfig, which the trigger
# replaces and lintian warns of (maintscript-calls-ldconfig). So it is off
# for the library's packages, and cmake/deb_depends.cmake reads their
# Depends, on every architecture.
set(CPACK_DEBIAN_LIBRARY_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_SHLIBDEPS OFF)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
endif()
include(CPack)
