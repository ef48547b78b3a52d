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
