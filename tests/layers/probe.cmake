# Compiles a file that includes HEADER, as a source of a layer would with
# the include folders INCLUDES, and checks the outcome against EXPECT:
# "found" (it compiles) or "missing" (the compiler cannot find HEADER; any
# other failure fails the check, so that a broken header never passes for a
# forbidden one).
#
# cmake -DCOMPILER=... -DINCLUDES=a;b -DHEADER=io/file.hpp -DEXPECT=missing
#       -DSOURCE=probe.cpp -P probe.cmake
file(WRITE ${SOURCE} "#include \"${HEADER}\"\n")
set(flags "")
foreach(folder ${INCLUDES})
  list(APPEND flags -I${folder})
endforeach()
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" header_pattern "${HEADER}")
if(EXPECT STREQUAL "found")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should build here:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} was reached from folders it must not reach: "
                      "${INCLUDES}")
elseif(NOT output MATCHES "${header_pattern}.*(No such file|not found)")
  message(FATAL_ERROR "${HEADER} failed otherwise than not being found:\n${output}")
endif()
