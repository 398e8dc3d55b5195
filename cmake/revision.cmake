# Writes the header that names the source revision a build was made from:
#   cmake -DSOURCE_DIR=<checkout> -DGIT=<git or empty> -DOUTPUT=<revision.h>
#         -P cmake/revision.cmake
# Run at every build (program/CMakeLists.txt), so that a new commit shows in
# the next build, not only after the next configure. The header is written
# only when its content changes, so that a build with nothing new recompiles
# nothing; it holds no time, so that the same checkout makes the same bytes.
#
# The revision is the commit's 40 hex digits (64 in a SHA-256 repository), with "-modified" when a tracked
# file differs from it (untracked files do not count); "unknown" without git,
# outside a checkout, in a repository without a commit, or when the source
# folder is only a subfolder of some other repository (an unpacked copy
# inside a checkout of something else).
cmake_minimum_required(VERSION 3.25)

# A hook or a wrapper may point git elsewhere; the source folder decides.
unset(ENV{GIT_DIR})
unset(ENV{GIT_WORK_TREE})
unset(ENV{GIT_INDEX_FILE})

# orbelix_git(<out> <ok> args...): git's output in the source folder, and
# whether it succeeded.
function(orbelix_git out ok)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
    set(${ok} TRUE PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
    set(${ok} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(revision unknown)
if(GIT)
  orbelix_git(top ok rev-parse --show-toplevel)
  if(top)
    file(REAL_PATH ${top} top)
    file(REAL_PATH ${SOURCE_DIR} source)
  endif()
  if(top AND top STREQUAL source)
    orbelix_git(commit ok rev-parse --verify --quiet HEAD^{commit})
    if(commit MATCHES "^[0-9a-f]+$")
      set(revision ${commit})
      # No optional locks: a build must not take the index lock from a git
      # command the developer runs at the same time.
      # A status that cannot be read does not vouch for the commit either.
      orbelix_git(changes ok --no-optional-locks status --porcelain --untracked-files=no)
      if(NOT ok OR NOT changes STREQUAL "")
        string(APPEND revision -modified)
      endif()
    endif()
  endif()
endif()

set(content "// Generated at build time by cmake/revision.cmake: do not edit.
#pragma once

#include <string_view>

namespace orbelix::program {

inline constexpr std::string_view kRevision = \"${revision}\";

}  // namespace orbelix::program
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
