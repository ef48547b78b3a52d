# The copyright line that both the program's version information and Setup.dll carry: one
# spelling, one company, one first year. Setup.dll leaves the end of the year range as "%s" for
# its caller; the program states it.
set(ZEL_COPYRIGHT_YEAR "2015" CACHE STRING "First year of the copyright line")
set(ZEL_COPYRIGHT_END_YEAR "2025" CACHE STRING "Last year of the copyright line in the program's version information")
set(ZEL_COPYRIGHT_COMPANY "Zelcora" CACHE STRING "Company in the copyright line")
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
