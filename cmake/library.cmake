# Installing the library as other projects find it: the headers, the
# library, a CMake package (find_package(vorlamint) gives
# vorlamint::vorlamint, as add_subdirectory does) and a pkg-config file
# that finds its prefix from where it lies, so the tree can be moved. All
# in the component "library", which only an install that names it installs
# (cmake --install BUILD --component library): the command's packages stay
# as they are.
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
install(DIRECTORY include/vorlamint DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT library EXCLUDE_FROM_ALL)

set(vorlamint_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vorlamint)
install(
  EXPORT vorlamintTargets
  NAMESPACE vorlamint::
  DESTINATION ${vorlamint_cmake_dir}
  COMPONENT library EXCLUDE_FROM_ALL)
configure_package_config_file(
  cmake/vorlamintConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfig.cmake
  INSTALL_DESTINATION ${vorlamint_cmake_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vorlamintConfigVersion.cmake
        DESTINATION ${vorlamint_cmake_dir} COMPONENT library EXCLUDE_FROM_ALL)

# pkg-config: the prefix as a path from the .pc file's own folder.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix_from_pcfiledir /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir "${pc_prefix_from_pcfiledir}")
if(BUILD_SHARED_LIBS)
  set(pc_cflags "")
  set(pc_libs_private "")
else()
  # A static library needs the C++ runtime the engine is written against.
  set(pc_cflags " -DVORLAMINT_STATIC")
  set(pc_libs_private "-lstdc++ -lm")
endif()
configure_file(cmake/vorlamint.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vorlamint.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorlamint.pc DESTINATION ${pc_dir}
        COMPONENT library EXCLUDE_FROM_ALL)
