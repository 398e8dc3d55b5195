# The platform-suffix rule of orbelix_subsystem, for each kind of build:
#   cmake -P cmake/platform_files_test.cmake
# Fails with the first file the rule gets wrong.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/orbelix.cmake)

# expect(<file> <linux> <apple> <apple with stand-ins>): built or not in each
# (off Apple the stand-ins are always chosen).
function(expect file linux apple apple_stand_ins)
  foreach(kind linux apple apple_stand_ins)
    set(APPLE OFF)
    set(ORBELIX_STAND_INS ON)
    if(kind STREQUAL "apple" OR kind STREQUAL "apple_stand_ins")
      set(APPLE ON)
      set(ORBELIX_STAND_INS OFF)
    endif()
    if(kind STREQUAL "apple_stand_ins")
      set(ORBELIX_STAND_INS ON)
    endif()
    _orbelix_built(${file} built)
    if(NOT built STREQUAL ${${kind}})
      message(SEND_ERROR "${file}: built=${built} in the ${kind} build, expected ${${kind}}")
    endif()
  endforeach()
endfunction()

# The seams of these sample names that have a stand-in, as orbelix_subsystem
# finds them in a folder's files.
_orbelix_standin_seams("event_system_standin.cpp;calendar_store_standin_test.cpp;store_db_standin_fake.cpp;stop_flag_linux.cpp"
                       ORBELIX_STANDIN_SEAMS)
if(NOT ORBELIX_STANDIN_SEAMS STREQUAL "event_system;calendar_store;store_db")
  message(SEND_ERROR "stand-in seams: ${ORBELIX_STANDIN_SEAMS}")
endif()

expect(commands.cpp TRUE TRUE TRUE)
expect(text.mm FALSE TRUE TRUE)
# A seam without a stand-in: each system's own file, stand-ins or not.
expect(stop_flag_linux.cpp TRUE FALSE FALSE)
expect(stop_flag_macos.cpp FALSE TRUE TRUE)
expect(stop_flag_linux_test.cpp TRUE FALSE FALSE)
expect(stop_flag_macos_test.cpp FALSE TRUE TRUE)
expect(decimal_text_linux_test.cpp TRUE FALSE FALSE)
# A seam with a stand-in: the stand-in wherever the stand-ins are chosen, and
# the system's own file only where they are not.
expect(event_system_standin.cpp TRUE FALSE TRUE)
expect(event_system_standin_test.cpp TRUE FALSE TRUE)
expect(event_system_macos.cpp FALSE TRUE FALSE)
expect(event_system_linux.cpp FALSE FALSE FALSE)
expect(calendar_store_macos.mm FALSE TRUE FALSE)
expect(calendar_store_standin.cpp TRUE FALSE TRUE)
expect(store_db_standin_fake.cpp TRUE FALSE TRUE)

# expect_role(<file> <linux> <apple>): what orbelix_subsystem builds it into
# (lib, test, fuzz or none) in each.
function(expect_role file linux apple)
  foreach(kind linux apple)
    set(APPLE OFF)
    set(ORBELIX_STAND_INS ON)
    if(kind STREQUAL "apple")
      set(APPLE ON)
      set(ORBELIX_STAND_INS OFF)
    endif()
    _orbelix_role(${file} role)
    if(NOT role STREQUAL ${${kind}})
      message(SEND_ERROR "${file}: role ${role} in the ${kind} build, expected ${${kind}}")
    endif()
  endforeach()
endfunction()

expect_role(commands.cpp lib lib)
expect_role(main.cpp none none)
expect_role(calendar_store_macos.mm none lib)
expect_role(text_test.cpp test test)
expect_role(text_test.mm none test)
expect_role(text_macos_test.mm none test)
expect_role(store_db_standin_fake.cpp test none)
expect_role(event_system_standin.cpp lib none)
expect_role(event_system_macos_adapter_test.cpp none none)
expect_role(commands_fuzz.cpp fuzz fuzz)
