# bench/optimised.sh on builds of each kind: it passes an optimised build and
# refuses one without a build type, a Debug one and one whose flags end on -O0.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -P cmake/bench_optimised_test.cmake
cmake_minimum_required(VERSION 3.25)

# case(<name> <expected exit status> <cache lines>...)
function(case name expected)
  set(dir ${WORK_DIR}/${name})
  file(MAKE_DIRECTORY ${dir})
  list(JOIN ARGN "\n" lines)
  file(WRITE ${dir}/CMakeCache.txt "${lines}\n")
  execute_process(COMMAND bash ${SOURCE_DIR}/bench/optimised.sh ${dir}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL expected)
    message(SEND_ERROR "${name}: exit ${rc}, expected ${expected} (${err})")
  elseif(expected AND NOT err MATCHES "is not optimised")
    message(SEND_ERROR "${name}: refused without saying why: ${err}")
  endif()
endfunction()

case(relwithdebinfo 0 "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo" "CMAKE_CXX_FLAGS:STRING="
     "CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=-O2 -g -DNDEBUG")
case(no_type 1 "CMAKE_BUILD_TYPE:STRING=" "CMAKE_CXX_FLAGS:STRING=")
case(debug 1 "CMAKE_BUILD_TYPE:STRING=Debug" "CMAKE_CXX_FLAGS_DEBUG:STRING=-g")
case(release_o0_last 1 "CMAKE_BUILD_TYPE:STRING=Release" "CMAKE_CXX_FLAGS:STRING="
     "CMAKE_CXX_FLAGS_RELEASE:STRING=-O3 -O0")
