# zel_area_library(NAME [PUBLIC|PRIVATE] LIBS...): one library from the *.cpp and *.h files of
# the current folder, linked to exactly the layers it includes.
function(zel_area_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  target_link_libraries(${name} ${ARGN})
endfunction()

# zel_area_tests(NAME LIBS...): one GoogleTest program from tests/*.cpp beside the current folder.
# A tests/main.cpp brings its own main (Qt GUI tests need an application object).
function(zel_area_tests name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  add_executable(${name} ${_src})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    ZEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# zel_add_subfolders(): add every direct sub-folder that holds a CMakeLists.txt.
function(zel_add_subfolders)
  file(GLOB _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _lists)
  foreach(_l IN LISTS _lists)
    get_filename_component(_d ${_l} DIRECTORY)
    add_subdirectory(${_d})
  endforeach()
endfunction()

# zel_add_images(TARGET TOOL IMAGES...): the PNG files IMAGES (under resources/) among TARGET's
# resources, found as ":/RCDATA/<FILE NAME WITHOUT .png>", and the program TOOL
# (resources/TOOL.cpp) that redraws them into the source folder: run by hand, never by the build.
function(zel_add_images target tool)
  foreach(_image IN LISTS ARGN)
    get_filename_component(_name ${_image} NAME_WE)
    set_source_files_properties(${_image} PROPERTIES QT_RESOURCE_ALIAS ${_name})
  endforeach()
  qt_add_resources(${target} ${target}_images PREFIX /RCDATA FILES ${ARGN})
  add_executable(${tool} EXCLUDE_FROM_ALL resources/${tool}.cpp)
  target_link_libraries(${tool} PRIVATE Qt6::Gui)
endfunction()

# zel_warnings_as_errors(): with ZEL_WERROR, -Werror for every target of the project that compiles
# sources of its own (C and C++ files in the source tree); sources that the build generates (such
# as Qt's resource data) keep their warnings as warnings. Headers of other projects come in as
# system headers, which give no warnings.
function(zel_warnings_as_errors)
  if(NOT ZEL_WERROR)
    return()
  endif()
  _zel_project_targets("STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE" _all)
  foreach(_target IN LISTS _all)
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_sources ${_target} SOURCES)
    set(_own FALSE)
    set(_generated)
    foreach(_source IN LISTS _sources)
      if(_source MATCHES "^\\$<" OR NOT _source MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      get_source_file_property(_made ${_source} TARGET_DIRECTORY ${_target} GENERATED)
      get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_dir})
      if(_made OR _path MATCHES "^${PROJECT_BINARY_DIR}/" OR NOT _path MATCHES "^${PROJECT_SOURCE_DIR}/")
        list(APPEND _generated ${_source})
      else()
        set(_own TRUE)
      endif()
    endforeach()
    if(_own)
      target_compile_options(${_target} PRIVATE -Werror)
    endif()
    # Also where the target's options reach it from another target (Qt's resource targets copy
    # the options of the target they belong to).
    if(_generated)
      set_property(SOURCE ${_generated} TARGET_DIRECTORY ${_target} APPEND PROPERTY COMPILE_OPTIONS -Wno-error)
    endif()
  endforeach()
endfunction()
