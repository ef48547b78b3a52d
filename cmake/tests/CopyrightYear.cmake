# The copyright line's end year: the year of the build unless set. Configures a small project
# with cmake/ZelCopyright.cmake once per case and reads the line that it makes.
#
#   cmake -DZEL_SOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P CopyrightYear.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/probe")
file(WRITE "${WORK_DIR}/probe/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(CopyrightProbe NONE)
include(\"${ZEL_SOURCE_DIR}/cmake/ZelCopyright.cmake\")
message(STATUS \"copyright line: \${ZEL_COPYRIGHT_TEXT}\")
")

# Each case: a name, the settings given to the configure (or "-"), an environment (or "-"), the
# end year expected in the line ("fails" when the configure must refuse it), and whether the build
# folder holds the cache that the former fixed default left.
string(TIMESTAMP this_year "%Y")
set(cases
  "no setting|-|-|${this_year}|new"
  "a year set|-DZEL_COPYRIGHT_END_YEAR=2031|-|2031|new"
  "a fixed build time|-|SOURCE_DATE_EPOCH=1906012800|2030|new"
  "not a year|-DZEL_COPYRIGHT_END_YEAR=25|-|fails|new"
  "a folder of the former default|-|-|${this_year}|former"
  "a folder of the former default, a year set|-DZEL_COPYRIGHT_END_YEAR=2031|-|2031|former")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 setting)
  list(GET fields 2 environment)
  list(GET fields 3 expected)
  list(GET fields 4 folder)
  math(EXPR index "${index} + 1")
  if(folder STREQUAL "former")
    file(WRITE "${WORK_DIR}/build-${index}/CMakeCache.txt"
         "//Last year of the copyright line in the program's version information\n"
         "ZEL_COPYRIGHT_END_YEAR:STRING=2025\n")
  endif()
  set(command "${CMAKE_COMMAND}" -S "${WORK_DIR}/probe" -B "${WORK_DIR}/build-${index}")
  if(NOT setting STREQUAL "-")
    list(APPEND command "${setting}")
  endif()
  if(NOT environment STREQUAL "-")
    set(command "${CMAKE_COMMAND}" -E env "${environment}" ${command})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "fails")
    if(result EQUAL 0)
      message(SEND_ERROR "${name}: the configure took it\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
    continue()
  endif()
  set(line "Copyright (c) 2015-${expected} Zelcora. All rights reserved.")
  string(FIND "${output}" "copyright line: ${line}" found)
  if(NOT result EQUAL 0 OR found EQUAL -1)
    message(SEND_ERROR "${name}: expected \"${line}\", the configure said:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
