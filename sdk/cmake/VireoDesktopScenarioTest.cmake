# One scenario test (added by vireo_add_scenario_test):
#   cmake -DAPP=<app> -DSCENARIO=<file> -DNAME=<test> -DWORK_DIR=<folder>
#         -DTIME_LIMIT=<seconds> [-DWINE=<vireo-wine> -DWINE_STATE=<folder>]
#         -P VireoDesktopScenarioTest.cmake
# Runs the app with --scenario=<file> and the session transcript on, in
# <folder> (the transcript is kept there: transcript.txt, errors.txt), under
# Wine when WINE is given. Passes when the app exits with 0 and the
# transcript says "[script] scenario finished: N steps, 0 failed
# expectations"; otherwise fails with the failed expectations and the end
# of the transcript.

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(transcript "${WORK_DIR}/transcript.txt")
set(errors "${WORK_DIR}/errors.txt")

set(ENV{VIREO_TRANSCRIPT} 1)
# Per-user data (the Nimbus app core's heartbeat files) stays in the test's
# folder, off the user's home.
set(ENV{XDG_DATA_HOME} "${WORK_DIR}/user-data")
if(DEFINED WINE)
  # Wine shows the Linux root as drive Z:.
  string(REPLACE "/" "\\" windows_path "${SCENARIO}")
  set(command "${WINE}" run "${WINE_STATE}" "${APP}"
              "--scenario=Z:${windows_path}")
else()
  set(command "${APP}" "--scenario=${SCENARIO}")
endif()
execute_process(COMMAND ${command}
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_FILE "${transcript}" ERROR_FILE "${errors}"
  RESULT_VARIABLE result TIMEOUT ${TIME_LIMIT})

# Read whole: transcript lines hold brackets and semicolons, which a CMake
# list would take apart.
file(READ "${transcript}" output)
file(READ "${errors}" error_output)
string(REPLACE "\r" "" output "${output}")
string(REPLACE "\r" "" error_output "${error_output}")
set(problems "")
if(NOT result STREQUAL "0")
  if(result MATCHES "^[0-9-]+$")
    list(APPEND problems "the app exited with code ${result}")
  else()
    list(APPEND problems
         "the app did not end within ${TIME_LIMIT} s (${result})")
  endif()
endif()
set(finished "")
if(output MATCHES "(^|\n)\\[script\\] scenario finished: ([0-9]+) steps, ([0-9]+) failed expectations\n")
  set(finished "${CMAKE_MATCH_2}")
  set(failed "${CMAKE_MATCH_3}")
endif()
if(finished STREQUAL "")
  list(APPEND problems "the scenario did not finish")
elseif(NOT failed EQUAL 0)
  list(APPEND problems "${failed} failed expectations")
endif()

get_filename_component(scenario_name "${SCENARIO}" NAME)
if(NOT problems)
  message(STATUS
    "${NAME}: ${scenario_name}: ${finished} steps, 0 failed expectations")
  return()
endif()

# What the author needs to see: the failed expectations (they name the
# scenario's line) with anything else the app said on stderr, and where
# the session stopped.
function(last_characters out text count)
  string(LENGTH "${text}" length)
  if(length GREATER count)
    math(EXPR start "${length} - ${count}")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "\n" newline)
    math(EXPR newline "${newline} + 1")
    string(SUBSTRING "${text}" ${newline} -1 text)
    set(text "...\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
last_characters(error_output "${error_output}" 4000)
last_characters(output "${output}" 2000)
list(JOIN problems ", " problems)
# Lines as the app wrote them; CMake's error text would rewrap them.
message(NOTICE
  "--- stderr (${errors}):\n${error_output}"
  "--- end of the transcript (${transcript}):\n${output}")
message(FATAL_ERROR "${NAME}: ${scenario_name}: ${problems}")
