# The macos preset, which scripts/package-macos.sh builds the shipped helpers
# with, sets every option that makes a stand-in or instrumented build to OFF,
# so that a build folder configured once with one of them is set back rather
# than keeping it from its cache.
#   cmake -DSOURCE_DIR=<repo> -P cmake/presets_test.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH ${presets} configurePresets)
math(EXPR last "${count} - 1")
set(found FALSE)
foreach(i RANGE ${last})
  string(JSON name GET ${presets} configurePresets ${i} name)
  if(name STREQUAL "macos")
    set(found TRUE)
    foreach(option ORBELIX_STAND_INS ORBELIX_SANITIZE ORBELIX_FUZZ)
      string(JSON value ERROR_VARIABLE missing GET ${presets} configurePresets ${i} cacheVariables ${option})
      if(missing OR NOT value STREQUAL "OFF")
        message(SEND_ERROR "the macos preset leaves ${option} to the cache (\"${value}\"), not OFF")
      endif()
    endforeach()
  endif()
endforeach()
if(NOT found)
  message(SEND_ERROR "no macos preset in CMakePresets.json")
endif()
