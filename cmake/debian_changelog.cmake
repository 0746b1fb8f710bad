# Writes the Debian changelog of the package from CHANGELOG.md.
#
#   cmake -DIN=CHANGELOG.md -DOUT=changelog -DPACKAGE=vorlamint
#         -DMAINTAINER="Name <address>" -P debian_changelog.cmake
#
# Each "## VERSION (YYYY-MM-DD)" heading starts an entry; each "- " item
# becomes a "  * " item, its continuation lines indented to match. The
# entry's date is its heading's, at noon UTC, so the output depends on the
# file alone.

# Sets OUT to the RFC 5322 date of YEAR-MONTH-DAY at noon UTC; MONTH and
# DAY as two digits (days-from-civil arithmetic).
function(rfc_date year month_digits day_digits out)
  math(EXPR month "${month_digits}")
  math(EXPR day "${day_digits}")
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR mp "(${month} + 9) % 12")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${day} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR weekday "(${days} + 4) % 7")  # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  list(GET weekdays ${weekday} wd)
  math(EXPR m "${month} - 1")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${m} mon)
  set(${out} "${wd}, ${day_digits} ${mon} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS "${IN}" lines ENCODING UTF-8)
set(result "")
set(trailer "")
set(in_entry FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)$")
    set(version "${CMAKE_MATCH_1}")
    rfc_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
    string(APPEND result "${trailer}"
           "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
    set(in_entry TRUE)
  elseif(NOT in_entry)
  elseif(line MATCHES "^- (.*)$")
    string(APPEND result "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)$")
    string(APPEND result "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(result STREQUAL "")
  message(FATAL_ERROR "${IN} has no \"## VERSION (YYYY-MM-DD)\" entry")
endif()
string(APPEND result "${trailer}")
string(REGEX REPLACE "\n\n$" "\n" result "${result}")
file(WRITE "${OUT}" "${result}")
