# Installing the library as other projects find it: the headers, the
# library, a CMake package (find_package(vorlamint) gives
# vorlamint::vorlamint, as add_subdirectory does) and a pkg-config file
# that finds its prefix from where it lies, so the tree can be moved. All
# in the component "library", which only an install that names it installs
# (cmake --install BUILD --component library): the command's packages stay
# as they are.
#
# The Debian packages split the same files as Debian splits a library
# (cmake/packaging.cmake makes them): the component "library_runtime" is
# what programs load, the versioned shared library and its SONAME link
# (libvorlamint0); "library_dev" what building against it takes
# (libvorlamint-dev): the link for the linker, the headers, the CMake
# package and the .pc of a shared build, which find_package gives as
# Debian's -dev packages do, and the static library of a static build.
include(CMakePackageConfigHelpers)

# The header says its version too; the two must agree.
file(STRINGS include/vorlamint/vorlamint.h header_version
     REGEX "^#define VORLAMINT_VERSION_STRING ")
if(NOT header_version MATCHES "\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/vorlamint/vorlamint.h gives version "
                      "${header_version}, the project ${PROJECT_VERSION}")
endif()

install(
  TARGETS vorlamint
  EXPORT vorlamintTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library EXCLUDE_FROM_ALL
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library EXCLUDE_FROM_ALL
          NAMELINK_COMPONENT library
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library EXCLUDE_FROM_ALL)
set(vorlamint_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vorlamint)
configure_package_config_file(
  cmake/vorlamintConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfig.cmake
  INSTALL_DESTINATION ${vorlamint_cmake_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

# pkg-config: the prefix as a path from the .pc file's own folder.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix_from_pcfiledir /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir "${pc_prefix_from_pcfiledir}")
if(BUILD_SHARED_LIBS)
  set(pc_cflags "")
else()
  set(pc_cflags " -DVORLAMINT_STATIC")
endif()
# A static link needs the C++ runtime the engine is written against.
# pkg-config gives it with --static alone, so a shared build says it too:
# the -dev package holds the static library beside the shared build's .pc.
set(pc_libs_private "-lstdc++ -lm")
configure_file(cmake/vorlamint.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vorlamint.pc @ONLY)

# install_development_files(COMPONENT): the headers, the CMake package and
# the .pc, into COMPONENT.
function(install_development_files component)
  install(DIRECTORY include/vorlamint DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(
    EXPORT vorlamintTargets
    NAMESPACE vorlamint::
    DESTINATION ${vorlamint_cmake_dir}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfigVersion.cmake
          DESTINATION ${vorlamint_cmake_dir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorlamint.pc DESTINATION ${pc_dir}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
install_development_files(library)

if(NOT WIN32)
  install(
    TARGETS vorlamint
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library_dev EXCLUDE_FROM_ALL
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library_runtime EXCLUDE_FROM_ALL
            NAMELINK_COMPONENT library_dev)
  if(BUILD_SHARED_LIBS)
    install_development_files(library_dev)
  endif()
endif()
