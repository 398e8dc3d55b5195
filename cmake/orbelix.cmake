# Shared helpers for the subsystem CMakeLists.

# orbelix_program(<target> SOURCES...): one of the three shipped executables,
# placed in ${ORBELIX_BIN_DIR}.
function(orbelix_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORBELIX_BIN_DIR})
endfunction()

# orbelix_libc_only(<target>): the agents ship linked dynamically against the
# C library only, so on Linux the C++ runtime goes in statically. Apple has no
# static C++ runtime (libc++ is a system library there, like libSystem), and
# its driver refuses -static-libgcc. Instrumented builds keep the default, as
# the sanitizer runtimes need the shared C++ runtime.
function(orbelix_libc_only name)
  if(NOT APPLE AND NOT ORBELIX_SANITIZE AND NOT ORBELIX_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# orbelix_frameworks(<target> <Framework>...): links Apple frameworks, each in
# the quoted "-framework X" form so CMake keeps the pair together.
function(orbelix_frameworks name)
  foreach(f ${ARGN})
    target_link_libraries(${name} PRIVATE "-framework ${f}")
  endforeach()
endfunction()

# orbelix_macos_min(<target> <version>): a deployment target above the global
# CMAKE_OSX_DEPLOYMENT_TARGET for one library or program (CMake has no
# per-target property). Used for both compiling and linking; a no-op off Apple.
function(orbelix_macos_min name version)
  if(APPLE)
    target_compile_options(${name} PRIVATE -mmacosx-version-min=${version})
    target_link_options(${name} PRIVATE -mmacosx-version-min=${version})
  endif()
endfunction()

# orbelix_test(<target> SOURCES... LIBS libs... [PREFIX prefix]): a GoogleTest
# executable registered with CTest (its test names after PREFIX, when the same
# tests also run in another executable).
function(orbelix_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT ORBELIX_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orbelix_testing GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORBELIX_BIN_DIR="${ORBELIX_BIN_DIR}"
                             ORBELIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Tests that expect what the sanitizers change (the build kind, the C++
  # runtime linked dynamically) tell that build by this.
  if(ORBELIX_SANITIZE)
    target_compile_definitions(${name} PRIVATE ORBELIX_SANITIZE=1)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${T_PREFIX}" PROPERTIES TIMEOUT 120)
endfunction()

# orbelix_fuzzer(<target> SOURCES... LIBS libs...): a libFuzzer target, built
# only in the fuzz preset. scripts/fuzz.sh runs every target named *_fuzz.
function(orbelix_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORBELIX_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# orbelix_subsystem(<lib> [LIBS libs...] [TEST_LIBS libs...] [PROGRAMS programs...]
#                   [E2E tests...]):
# one folder, one library. Sources are found by name, so adding a module is
# adding its files (*.mm are Objective-C++, built on Apple only, with ARC):
#   *.cpp, *.mm                the library (main.cpp excepted)
#   *_linux.* / *_macos.*      a seam's implementation on that system, with its
#                              *_<os>_test.cpp and *_<os>_fake.cpp: built only there
#   *_standin.*                our simulation of a seam (and its _test/_fake): built
#                              wherever the stand-ins are chosen (ORBELIX_STAND_INS:
#                              always off Apple), where it replaces the seam's
#                              _linux or _macos file. A _macos file is never built
#                              into a Linux program, a _linux file never on Apple,
#                              and a _standin file never into an Apple release build
#   *_test.cpp, *_fake.cpp     the folder's one test executable, <lib>_tests
#   (or .mm)
#   *_fuzz.cpp                 one libFuzzer target each, <name>_fuzz
#   *_adapter_test.cpp         never picked up: a host-compiled test of an Apple
#                              file, built by its folder's CMakeLists
# PROGRAMS are built before the tests run (the end-to-end tests start them).
# E2E names the folder's tests that start the programs: they are built only
# where the programs run on stand-ins (never against a Mac's real services).
function(orbelix_subsystem lib)
  cmake_parse_arguments(S "" "" "LIBS;TEST_LIBS;PROGRAMS;E2E" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.mm)
  _orbelix_standin_seams("${all}" ORBELIX_STANDIN_SEAMS)
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    _orbelix_role(${n} role)
    if(role STREQUAL "none" OR (n IN_LIST S_E2E AND NOT ORBELIX_STAND_INS))
      continue()
    endif()
    list(APPEND ${role}_sources ${f})
  endforeach()
  add_library(${lib} STATIC ${lib_sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${lib} PUBLIC ${S_LIBS})
  if(test_sources AND ORBELIX_TESTS)
    orbelix_test(${lib}_tests SOURCES ${test_sources} LIBS ${lib} ${S_TEST_LIBS})
    if(S_PROGRAMS)
      add_dependencies(${lib}_tests ${S_PROGRAMS})
    endif()
  endif()
  foreach(f ${fuzz_sources})
    get_filename_component(n ${f} NAME_WE)
    orbelix_fuzzer(${n} SOURCES ${f} LIBS ${lib})
  endforeach()
endfunction()

# _orbelix_role(<file name> <out var>): what orbelix_subsystem builds a source
# into here: lib, test, fuzz, or none. Tests and fakes are found by their
# suffix in either language, so that a _test.mm is run, not put into the
# library.
function(_orbelix_role n out)
  _orbelix_built(${n} built)
  if(n STREQUAL "main.cpp" OR n MATCHES "_adapter_test\\.cpp$" OR NOT built)
    set(role none)
  elseif(n MATCHES "_(test|fake)\\.(cpp|mm)$")
    set(role test)
  elseif(n MATCHES "_fuzz\\.cpp$")
    set(role fuzz)
  else()
    set(role lib)
  endif()
  set(${out} ${role} PARENT_SCOPE)
endfunction()

# _orbelix_standin_seams(<files> <out var>): the seams that have a stand-in
# among these files (event_system for event_system_standin.cpp).
function(_orbelix_standin_seams files out)
  set(seams "")
  foreach(f ${files})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "^(.*)_standin(_test|_fake)?\\.(cpp|mm)$")
      list(APPEND seams ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES seams)
  set(${out} ${seams} PARENT_SCOPE)
endfunction()

# _orbelix_built(<file name> <out var>): whether the platform-suffix rule
# builds this source here. Files without a platform suffix are always built
# (.mm only on Apple); a _linux or _macos file only on its own system, and not
# where the stand-ins are chosen and its seam has one (ORBELIX_STANDIN_SEAMS,
# set by the caller); a _standin file only where the stand-ins are chosen.
function(_orbelix_built n out)
  set(built TRUE)
  if(n MATCHES "_(linux|macos|standin)" AND
     NOT n MATCHES "_(linux|macos|standin)(_test|_fake|_adapter_test)?\\.(cpp|mm)$")
    message(FATAL_ERROR "${n}: a platform file is <name>_<linux|macos|standin>[_test|_fake].cpp (or .mm)")
  endif()
  if(n MATCHES "^(.*)_(linux|macos|standin)(_test|_fake)?\\.(cpp|mm)$")
    set(seam ${CMAKE_MATCH_1})
    set(side ${CMAKE_MATCH_2})
    if(side STREQUAL "standin")
      set(built ${ORBELIX_STAND_INS})
    elseif(side STREQUAL "macos")
      set(built ${APPLE})
    elseif(APPLE)
      set(built FALSE)
    endif()
    if(NOT side STREQUAL "standin" AND ORBELIX_STAND_INS AND seam IN_LIST ORBELIX_STANDIN_SEAMS)
      set(built FALSE)
    endif()
  endif()
  if(n MATCHES "\\.mm$" AND NOT APPLE)
    set(built FALSE)
  endif()
  # Said as TRUE or FALSE, whatever spelling the options had (ON, 1, ...).
  if(built)
    set(built TRUE)
  else()
    set(built FALSE)
  endif()
  set(${out} ${built} PARENT_SCOPE)
endfunction()

# orbelix_info_plist(<program> <template>): the program's information
# property list, made from the template with the project's version
# (@PROJECT_VERSION@) and embedded in the executable: on Apple in
# __TEXT,__info_plist by the linker, elsewhere in an ELF section of that name
# by program/info_plist_section.h, which the program's main.cpp includes.
function(orbelix_info_plist name template)
  set(plist ${CMAKE_CURRENT_BINARY_DIR}/${name}.Info.plist)
  configure_file(${template} ${plist} @ONLY)
  if(APPLE)
    target_link_options(${name} PRIVATE LINKER:-sectcreate,__TEXT,__info_plist,${plist})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${plist})
  else()
    target_compile_definitions(${name} PRIVATE ORBELIX_INFO_PLIST="${plist}")
    get_target_property(sources ${name} SOURCES)
    set_property(SOURCE ${sources} TARGET_DIRECTORY ${name} APPEND PROPERTY OBJECT_DEPENDS ${plist})
  endif()
endfunction()
