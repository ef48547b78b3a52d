# The copyright line that both the program's version information and Setup.dll carry: one
# spelling, one company, one first year. Setup.dll leaves the end of the year range as "%s" for
# its caller; the program states it.
set(ZEL_COPYRIGHT_YEAR "2015" CACHE STRING "First year of the copyright line")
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
