# What each package holds. cpack reads this once for each generator
# (CPACK_PROJECT_CONFIG_FILE), after CPackConfig.cmake, which packages the
# command alone (the component "command"). Where the build names a shared
# build of the library (VORLAMINT_SHARED_BUILD, cmake/packaging.cmake):
# - the .zip holds the command and, from the shared build, the library
#   (the component "library": the DLL, its import library, the headers,
#   the CMake and pkg-config files);
# - the .deb becomes three, one for each component: vorlamint, the
#   command, as it was; libvorlamint0, the shared library
#   (library_runtime, from the shared build); libvorlamint-dev
#   (library_dev: from the shared build the link for the linker, the
#   headers, the CMake package and the .pc, and from this build the static
#   library);
# - the .tar.gz holds the command alone.
if(CPACK_VORLAMINT_SHARED_BUILD STREQUAL "")
  return()
endif()

# The shared build must be one of the same sources for the same platform,
# installing into the same folders.
set(shared "${CPACK_VORLAMINT_SHARED_BUILD}")
if(NOT EXISTS "${shared}/CMakeCache.txt")
  message(FATAL_ERROR "VORLAMINT_SHARED_BUILD: ${shared} is not a build folder")
endif()
load_cache("${CPACK_VORLAMINT_BUILD}" READ_WITH_PREFIX static_ BUILD_SHARED_LIBS
           CMAKE_HOME_DIRECTORY CMAKE_INSTALL_LIBDIR CMAKE_TOOLCHAIN_FILE)
load_cache("${shared}" READ_WITH_PREFIX shared_ BUILD_SHARED_LIBS
           CMAKE_HOME_DIRECTORY CMAKE_INSTALL_LIBDIR CMAKE_TOOLCHAIN_FILE)
if(NOT shared_BUILD_SHARED_LIBS)
  message(FATAL_ERROR "VORLAMINT_SHARED_BUILD: ${shared} is not a shared "
                      "build (-DBUILD_SHARED_LIBS=ON)")
endif()
if(static_BUILD_SHARED_LIBS)
  message(FATAL_ERROR "The build that names VORLAMINT_SHARED_BUILD must be "
                      "a static one: it gives the static library")
endif()
foreach(setting IN ITEMS CMAKE_HOME_DIRECTORY CMAKE_INSTALL_LIBDIR CMAKE_TOOLCHAIN_FILE)
  if(NOT "${static_${setting}}" STREQUAL "${shared_${setting}}")
    message(FATAL_ERROR "VORLAMINT_SHARED_BUILD: ${shared} has ${setting} "
                        "\"${shared_${setting}}\", this build \"${static_${setting}}\"")
  endif()
endforeach()

if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_VORLAMINT_BUILD};Vorlamint;command;/"
      "${shared};Vorlamint;library;/")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # Each entry installs the components its list names; a component
  # installed from both builds goes into one package.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_VORLAMINT_BUILD};Vorlamint;static;/"
      "${shared};Vorlamint;shared;/")
  set(CPACK_COMPONENTS_STATIC command library_dev)
  set(CPACK_COMPONENTS_SHARED library_runtime library_dev)
  set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME vorlamint)
  # CPack puts the package summary before the description of every
  # package it makes; each has a summary of its own.
  set(CPACK_DEBIAN_COMMAND_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
