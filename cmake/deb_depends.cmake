# The Depends of a .deb, read from the programs it holds.
#
# CPack runs this script (CPACK_PRE_BUILD_SCRIPTS) once it has staged the
# files of its packages, the files of each in a folder of its own where it
# makes one .deb for each component. For a package where CPack asks
# dpkg-shlibdeps (CPACK_DEBIAN_PACKAGE_SHLIBDEPS, or the component's
# CPACK_DEBIAN_<COMPONENT>_PACKAGE_SHLIBDEPS), as for the command of a
# native build, this script only checks that dpkg-shlibdeps and file(1),
# with which CPack finds the programs, are there: without them CPack would
# make a .deb that depends on nothing. dpkg-shlibdeps knows the libraries
# of the building machine's architecture alone, so for a cross build, and
# for a package that CPack's dpkg-shlibdeps run would give maintainer
# scripts of its own (the shared library's, cmake/packaging.cmake), this
# script names the dependencies itself, after those the package is given:
# from each staged ELF file's needed libraries (DT_NEEDED) and the highest
# version it asks of each, which the dynamic loader checks before the
# program starts: a program that takes GLIBC_2.36 from libc.so.6 depends
# on "libc6 (>= 2.36)", as the C library's symbols file says for a native
# build. Only the C library's own libraries are known; any other needed
# library stops the packaging with a message, rather than giving a .deb
# that does not say it needs it.
#
# Run on its own, it prints the Depends of the given programs, so that a
# test can set it beside dpkg-shlibdeps on a native program:
#
#   cmake -DREADELF=readelf -DFILES="prog1;prog2" -P deb_depends.cmake

# deb_depends(OUT READELF FILES...): sets OUT to the Depends of FILES, the
# ones that are ELF files; to an empty string when none needs a library.
function(deb_depends out readelf)
  set(libc_version "")
  set(uses_libc FALSE)
  foreach(file IN LISTS ARGN)
    # A link is read where it leads, as a file of its own.
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    execute_process(COMMAND "${readelf}" --dynamic --wide "${file}"
                    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${readelf} could not read ${file}")
    endif()
    execute_process(COMMAND "${readelf}" --version-info --wide "${file}"
                    OUTPUT_VARIABLE versions RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${readelf} could not read ${file}")
    endif()

    # Lines "... (NEEDED)  Shared library: [libc.so.6]".
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed_lines "${dynamic}")
    set(needed "")
    foreach(line IN LISTS needed_lines)
      if(NOT line MATCHES "Shared library: \\[([^\n]*)\\]$")
        message(FATAL_ERROR "Unexpected line in ${readelf}'s output: ${line}")
      endif()
      list(APPEND needed "${CMAKE_MATCH_1}")
    endforeach()
    foreach(library IN LISTS needed)
      if(library MATCHES "^(ld-linux[-_a-z0-9]*|lib(c|m|pthread|dl|rt|resolv|util|anl))\\.so\\.[0-9]+$")
        set(uses_libc TRUE)
      else()
        message(FATAL_ERROR
          "${file} needs ${library}, and which Debian package holds it for "
          "this architecture is not known here (cmake/deb_depends.cmake "
          "knows the C library alone): link it in statically, as the C++ "
          "runtime is, or name its package in that script.")
      endif()
    endforeach()

    # After "Version needs section", a "File: LIBRARY" line for each library
    # followed by a "Name: VERSION" line for each version taken from it.
    string(FIND "${versions}" "Version needs section" start)
    if(start EQUAL -1)
      continue()
    endif()
    string(SUBSTRING "${versions}" ${start} -1 versions)
    string(REGEX MATCHALL "(File|Name): [^ \n]+" items "${versions}")
    set(library "")
    foreach(item IN LISTS items)
      if(item MATCHES "^File: (.*)")
        set(library "${CMAKE_MATCH_1}")
        list(FIND needed "${library}" index)
        if(index EQUAL -1)
          message(FATAL_ERROR "${file} takes versions from ${library}, which it does not name as needed")
        endif()
        continue()
      endif()
      string(REGEX REPLACE "^Name: " "" name "${item}")
      if(name MATCHES "^GLIBC_([0-9]+(\\.[0-9]+)+)$")
        set(version "${CMAKE_MATCH_1}")
      elseif(name STREQUAL "GLIBC_ABI_DT_RELR")
        # The marker of packed relocations, which came with glibc 2.36. No
        # symbol carries it, so dpkg-shlibdeps, which goes by symbols, does
        # not see it; the loader does, and refuses an older C library.
        set(version 2.36)
      else()
        message(FATAL_ERROR "${file} takes ${name} from ${library}, which no libc6 version is known to give")
      endif()
      if(version VERSION_GREATER libc_version)
        set(libc_version "${version}")
      endif()
    endforeach()

    # Debian's symbols files of the C library, for every architecture, ask
    # for 2.34 from a program that calls sysconf, whatever version the
    # symbol has: a program built against 2.34 may ask it for the sizes of
    # signal stacks (MINSIGSTKSZ, SIGSTKSZ), which older ones do not know.
    execute_process(COMMAND "${readelf}" --dyn-syms --wide "${file}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${readelf} could not read ${file}")
    endif()
    if(symbols MATCHES " UND (__)?sysconf@GLIBC_" AND 2.34 VERSION_GREATER libc_version)
      set(libc_version 2.34)
    endif()
  endforeach()

  if(NOT uses_libc)
    set(${out} "" PARENT_SCOPE)
  elseif(libc_version STREQUAL "")
    set(${out} "libc6" PARENT_SCOPE)
  else()
    set(${out} "libc6 (>= ${libc_version})" PARENT_SCOPE)
  endif()
endfunction()

if(DEFINED CPACK_GENERATOR)
  if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
  endif()
  # One package, or one for each component (cmake/package_contents.cmake),
  # staged in a folder of its own: FOLDER and the prefix of its variables.
  if(CPACK_DEB_COMPONENT_INSTALL)
    file(GLOB components LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
         "${CPACK_TEMPORARY_DIRECTORY}/*")
    list(SORT components)
    set(packages "")
    foreach(component IN LISTS components)
      string(TOUPPER "${component}" upper)
      list(APPEND packages "${CPACK_TEMPORARY_DIRECTORY}/${component}"
           "CPACK_DEBIAN_${upper}_PACKAGE")
    endforeach()
  else()
    set(packages "${CPACK_TEMPORARY_DIRECTORY}" CPACK_DEBIAN_PACKAGE)
  endif()

  while(packages)
    list(POP_FRONT packages folder prefix)
    set(shlibdeps "${CPACK_DEBIAN_PACKAGE_SHLIBDEPS}")
    if(DEFINED ${prefix}_SHLIBDEPS)
      set(shlibdeps "${${prefix}_SHLIBDEPS}")
    endif()
    if(shlibdeps)
      find_program(dpkg_shlibdeps dpkg-shlibdeps)
      find_program(file_program file)
      if(NOT dpkg_shlibdeps OR NOT file_program)
        message(FATAL_ERROR
          "The .deb's dependencies are read from its programs by "
          "dpkg-shlibdeps, found with file(1). On Debian: apt-get install "
          "dpkg-dev file")
      endif()
    else()
      # After the dependencies the package is given, if any.
      file(GLOB_RECURSE staged LIST_DIRECTORIES false "${folder}/*")
      list(SORT staged)
      deb_depends(depends "${CPACK_VORLAMINT_READELF}" ${staged})
      set(given "${${prefix}_DEPENDS}")
      if(given AND depends)
        set(depends "${given}, ${depends}")
      elseif(given)
        set(depends "${given}")
      endif()
      set(${prefix}_DEPENDS "${depends}")
      message(STATUS "Depends of the .deb of ${folder}, read from its programs: ${depends}")
    endif()
  endwhile()
elseif(DEFINED FILES)
  deb_depends(depends "${READELF}" ${FILES})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${depends}")
endif()
