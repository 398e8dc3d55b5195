# cmake/revision.cmake on small repositories made here: the commit, the
# "-modified" suffix for tracked changes only, "unknown" wherever the source
# folder is not itself a checkout's top, and a header left untouched when its
# text would not change.
#   cmake -DGIT=<git> -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -P cmake/revision_test.cmake
cmake_minimum_required(VERSION 3.25)
unset(ENV{GIT_DIR})
unset(ENV{GIT_WORK_TREE})
unset(ENV{GIT_INDEX_FILE})

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(header ${WORK_DIR}/revision.h)

function(git dir)
  execute_process(COMMAND ${GIT} -C ${dir} -c user.name=Orbelix -c user.email=dev@orbelix.invalid
                          -c commit.gpgsign=false ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} in ${dir}: ${err}")
  endif()
endfunction()

function(head dir out)
  execute_process(COMMAND ${GIT} -C ${dir} rev-parse HEAD OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} ${commit} PARENT_SCOPE)
endfunction()

# expect(<name> <source dir> <git> <revision>): the header names the revision.
function(expect name source git_program revision)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DGIT=${git_program} -DOUTPUT=${header}
                          -P ${SOURCE_DIR}/cmake/revision.cmake
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  file(READ ${header} text)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: exit ${rc}: ${err}")
  elseif(NOT text MATCHES "kRevision = \"([^\"]*)\";")
    message(SEND_ERROR "${name}: no kRevision in\n${text}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL revision)
    message(SEND_ERROR "${name}: revision '${CMAKE_MATCH_1}', expected '${revision}'")
  endif()
endfunction()

set(repo ${WORK_DIR}/repo)
file(MAKE_DIRECTORY ${repo}/sub)
expect(not_a_checkout ${repo} ${GIT} unknown)
git(${repo} init -q)
file(WRITE ${repo}/tracked.txt "one\n")
expect(no_commit_yet ${repo} ${GIT} unknown)
git(${repo} add tracked.txt)
git(${repo} commit -q -m one)
head(${repo} first)
expect(clean ${repo} ${GIT} ${first})
expect(no_git ${repo} "" unknown)
expect(subfolder_of_a_checkout ${repo}/sub ${GIT} unknown)
file(WRITE ${repo}/untracked.txt "x\n")
expect(untracked_file_only ${repo} ${GIT} ${first})

# The same text again: the header is not rewritten.
execute_process(COMMAND touch -t 200001010000 ${header})
expect(unchanged ${repo} ${GIT} ${first})
file(TIMESTAMP ${header} year "%Y")
if(NOT year STREQUAL "2000")
  message(SEND_ERROR "unchanged: the header was rewritten")
endif()

file(WRITE ${repo}/tracked.txt "two\n")
expect(tracked_change ${repo} ${GIT} ${first}-modified)
git(${repo} add tracked.txt)
expect(staged_change ${repo} ${GIT} ${first}-modified)
git(${repo} commit -q -m two)
head(${repo} second)
if(second STREQUAL first)
  message(FATAL_ERROR "the second commit did not happen")
endif()
expect(new_commit ${repo} ${GIT} ${second})
