# Shared helpers for the subsystem CMakeLists.

# orbelix_program(<target> SOURCES...): one of the three shipped executables,
# placed in ${ORBELIX_BIN_DIR}.
function(orbelix_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORBELIX_BIN_DIR})
endfunction()

# orbelix_libc_only(<target>): the agents ship linked dynamically against the
# C library only, so the C++ runtime goes in statically. Instrumented builds
# keep the default, as the sanitizer runtimes need the shared C++ runtime.
function(orbelix_libc_only name)
  if(NOT ORBELIX_SANITIZE AND NOT ORBELIX_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# orbelix_test(<target> SOURCES... LIBS libs...): a GoogleTest executable
# registered with CTest.
function(orbelix_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORBELIX_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orbelix_testing GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORBELIX_BIN_DIR="${ORBELIX_BIN_DIR}"
                             ORBELIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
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

# orbelix_subsystem(<lib> [LIBS libs...] [TEST_LIBS libs...] [PROGRAMS programs...]):
# one folder, one library. Sources are found by name, so adding a module is
# adding its files:
#   *.cpp                      the library (main.cpp excepted)
#   *_linux.cpp / *_macos.cpp  platform implementations (and their *_linux_test.cpp,
#                              *_linux_fake.cpp), only on their platform
#   *_test.cpp, *_fake.cpp     the folder's one test executable, <lib>_tests
#   *_fuzz.cpp                 one libFuzzer target each, <name>_fuzz
# PROGRAMS are built before the tests run (the end-to-end tests start them).
function(orbelix_subsystem lib)
  cmake_parse_arguments(S "" "" "LIBS;TEST_LIBS;PROGRAMS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  if(APPLE)
    set(other_platform "_linux(_test|_fake)?\\.cpp$")
  else()
    set(other_platform "_macos(_test|_fake)?\\.cpp$")
  endif()
  foreach(f ${all})
    get_filename_component(n ${f} NAME)
    if(n STREQUAL "main.cpp" OR n MATCHES "${other_platform}")
      continue()
    elseif(n MATCHES "_test\\.cpp$" OR n MATCHES "_fake\\.cpp$")
      list(APPEND test_sources ${f})
    elseif(n MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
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
