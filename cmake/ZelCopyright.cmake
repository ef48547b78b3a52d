# The copyright line that both the program's version information and Setup.dll carry: one
# spelling, one company, one first year. Setup.dll leaves the end of the year range as "%s" for
# its caller; the program states it.
set(ZEL_COPYRIGHT_YEAR "2015" CACHE STRING "First year of the copyright line")
# Build folders configured when the end year's default was the fixed 2025 keep that in their
# cache: they take the year of the build from now on, like new ones.
get_property(_zel_end_year_help CACHE ZEL_COPYRIGHT_END_YEAR PROPERTY HELPSTRING)
if(_zel_end_year_help STREQUAL "Last year of the copyright line in the program's version information"
   AND ZEL_COPYRIGHT_END_YEAR STREQUAL "2025")
  unset(ZEL_COPYRIGHT_END_YEAR CACHE)
endif()
set(ZEL_COPYRIGHT_END_YEAR "" CACHE STRING
    "Last year of the copyright line in the program's version information (empty: the year of the build)")
set(ZEL_COPYRIGHT_COMPANY "Zelcora" CACHE STRING "Company in the copyright line")
# Left empty, the end year is the year in which the build is configured, taken anew at every
# configure; SOURCE_DATE_EPOCH, when set, stands for that moment (reproducible builds). From here
# on ZEL_COPYRIGHT_END_YEAR is the year itself.
if(ZEL_COPYRIGHT_END_YEAR STREQUAL "")
  string(TIMESTAMP _zel_build_year "%Y")
  set(ZEL_COPYRIGHT_END_YEAR "${_zel_build_year}")
endif()
foreach(_year ZEL_COPYRIGHT_YEAR ZEL_COPYRIGHT_END_YEAR)
  if(NOT ${_year} MATCHES "^[0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "${_year} must be a four-digit year, not '${${_year}}'")
  endif()
endforeach()
# The line is a C literal and a format text for Setup.dll's caller: plain printable ASCII without
# quotes, backslashes or a further '%'.
if(NOT ZEL_COPYRIGHT_COMPANY MATCHES "^[ -~]+$" OR ZEL_COPYRIGHT_COMPANY MATCHES "[\"\\\\%]")
  message(FATAL_ERROR "ZEL_COPYRIGHT_COMPANY must be printable ASCII without \", \\ or %, not '${ZEL_COPYRIGHT_COMPANY}'")
endif()
set(ZEL_COPYRIGHT_FORMAT "Copyright (c) ${ZEL_COPYRIGHT_YEAR}-%s ${ZEL_COPYRIGHT_COMPANY}. All rights reserved.")
string(REPLACE "%s" "${ZEL_COPYRIGHT_END_YEAR}" ZEL_COPYRIGHT_TEXT "${ZEL_COPYRIGHT_FORMAT}")
