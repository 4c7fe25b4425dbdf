# One scenario test (added by vireo_add_scenario_test):
#   cmake -DAPP=<app> -DSCENARIO=<file> -DNAME=<test> -DWORK_DIR=<folder>
#         -DTIME_LIMIT=<seconds> [-DEXPECTED_FAILURE_FILE=<file>]
#         [-DWINE=<vireo-wine> -DWINE_STATE=<folder>]
#         -P VireoDesktopScenarioTest.cmake
# Runs the app with --scenario=<file>, the session transcript on and
# VIREO_SCENARIO_TEST=1, in <folder> (the transcript is kept there:
# transcript.txt, errors.txt), for at most TIME_LIMIT seconds; under Wine
# when WINE is given, in a session of its own (vireo-wine session) after
# the prefix in WINE_STATE is set up (vireo-wine prepare, not counted in
# the limit).
#
# What happened is told in one line: a sanitizer reported an error (the
# report's first line, whatever the exit); the app crashed (the signal's
# name on Linux; under Wine the exception's code, from the engine's report
# or Wine's own line), did not end in time, could not be run, exited with
# a code other than 0; the engine refused the scenario (its line); the
# scenario did not finish, or finished with failed expectations. A
# scenario file that is not there fails the test before the app runs,
# whatever it expects.
# Without EXPECTED_FAILURE_FILE the test passes when none of that
# happened, and otherwise fails with that line after the app's stderr and
# the end of the transcript. With it (a file holding a regular
# expression), the test passes only when the scenario failed and that line
# or the app's stderr matches the expression.

cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(transcript "${WORK_DIR}/transcript.txt")
set(errors "${WORK_DIR}/errors.txt")
get_filename_component(scenario_name "${SCENARIO}" NAME)

# A scenario made at build time that is not there fails the test, whatever
# it expects: the engine's refusal of a missing file would match many an
# EXPECT_FAILURE.
if(NOT EXISTS "${SCENARIO}" OR IS_DIRECTORY "${SCENARIO}")
  message(FATAL_ERROR "${NAME}: ${scenario_name}: the scenario file "
                      "${SCENARIO} does not exist, so the test cannot run")
endif()

set(ENV{VIREO_TRANSCRIPT} 1)
# A scenario without 'close' fails at its end rather than leave the window
# open until the time runs out (and, on Windows, a crash is reported).
set(ENV{VIREO_SCENARIO_TEST} 1)
# Per-user data (the Nimbus app core's heartbeat files) stays in the test's
# folder, off the user's home.
set(ENV{XDG_DATA_HOME} "${WORK_DIR}/user-data")
if(DEFINED WINE)
  # A fresh prefix takes a while; that is not the app's time.
  execute_process(COMMAND "${WINE}" prepare "${WINE_STATE}"
    RESULT_VARIABLE prepared OUTPUT_VARIABLE prepare_output
    ERROR_VARIABLE prepare_output TIMEOUT 300)
  if(NOT prepared STREQUAL "0")
    message(FATAL_ERROR "${NAME}: the Wine prefix in ${WINE_STATE} could "
                        "not be set up (${prepared}): ${prepare_output}")
  endif()
  # Wine shows the Linux root as drive Z:.
  string(REPLACE "/" "\\" windows_path "${SCENARIO}")
  set(command "${WINE}" session "${WINE_STATE}" "${APP}"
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

# How the process ended. A signal comes as its description.
set(signals
  "Segmentation fault|SIGSEGV" "Subprocess aborted|SIGABRT"
  "Bus error|SIGBUS" "Floating-point exception|SIGFPE"
  "Illegal instruction|SIGILL" "Subprocess killed|SIGKILL"
  "Subprocess terminated|SIGTERM" "User interrupt|SIGINT")
set(crash "")
if(error_output MATCHES "Engine stand-in: the app crashed: ([^\n]*)")
  # The engine's report of an unhandled exception (Windows).
  set(crash "${CMAKE_MATCH_1}")
elseif(DEFINED WINE AND
       error_output MATCHES "wine: Unhandled ([^\n]*), starting debugger")
  # A crash before the engine could report it: Wine's own line.
  set(crash "${CMAKE_MATCH_1}")
  if(crash MATCHES "^page fault")
    set(crash "exception 0xC0000005 (access violation): ${crash}")
  endif()
elseif(result MATCHES "^SIG[A-Z0-9]+$")
  set(crash "${result}")
else()
  foreach(signal IN LISTS signals)
    string(REPLACE "|" ";" signal "${signal}")
    list(GET signal 0 description)
    if(result STREQUAL description)
      list(GET signal 1 crash)
      set(crash "${crash} (${description})")
    endif()
  endforeach()
endif()

# A sanitizer's report, by its first line: AddressSanitizer's and
# LeakSanitizer's "==<pid>==ERROR: <name>Sanitizer: ...", and
# UndefinedBehaviorSanitizer's "<file>:<line>:<column>: runtime error: ...".
# It names the fault where the exit code (1) or a signal would not.
set(sanitizer_report "")
if(error_output MATCHES
   "(^|\n)(==[0-9]+==ERROR: [A-Za-z]*Sanitizer: [^\n]*|[^\n]*: runtime error: [^\n]*)")
  set(sanitizer_report "${CMAKE_MATCH_2}")
endif()

# A string, not a list: what the engine says may hold semicolons.
set(problems "")
macro(add_problem text)
  if(NOT problems STREQUAL "")
    string(APPEND problems ", ")
  endif()
  string(APPEND problems "${text}")
endmacro()
if(NOT sanitizer_report STREQUAL "")
  add_problem("the app ended on a sanitizer report: ${sanitizer_report}")
elseif(NOT crash STREQUAL "")
  add_problem("the app crashed: ${crash}")
elseif(result STREQUAL "Process terminated due to timeout")
  add_problem("the app did not end within ${TIME_LIMIT} s")
elseif(NOT result MATCHES "^-?[0-9]+$")
  add_problem("the app could not be run: ${result}")
elseif(NOT result EQUAL 0)
  add_problem("the app exited with code ${result}")
endif()
set(finished "")
if(output MATCHES "(^|\n)\\[script\\] scenario finished: ([0-9]+) steps, ([0-9]+) failed expectations\n")
  set(finished "${CMAKE_MATCH_2}")
  set(failed "${CMAKE_MATCH_3}")
endif()
if(error_output MATCHES
   "Engine stand-in: ((cannot read )?scenario [^\n]*)")
  # The engine's one line on a scenario it cannot play, naming the file by
  # its name as every other line of the test does (under Wine the engine
  # saw it on drive Z:).
  set(refusal "${CMAKE_MATCH_1}")
  string(REPLACE "Z:${SCENARIO}" "${scenario_name}" refusal "${refusal}")
  string(REPLACE "${SCENARIO}" "${scenario_name}" refusal "${refusal}")
  add_problem("the engine refused the scenario: ${refusal}")
elseif(error_output MATCHES "Engine stand-in: (schemas? [^\n]*)")
  # A plugin's schema in the app's assets that the script side cannot
  # read, or two that declare the same names for one package.
  add_problem("the engine refused the app's schemas: ${CMAKE_MATCH_1}")
elseif(finished STREQUAL "")
  if(crash STREQUAL "" AND sanitizer_report STREQUAL "")
    add_problem("the scenario did not finish")
  endif()
elseif(NOT failed EQUAL 0)
  set(first "")
  if(error_output MATCHES
     "\\[script\\] expectation failed \\(([^)\n]*)\\): ([^\n]*)")
    set(first ", the first at ${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}")
  endif()
  add_problem("${failed} failed expectations${first}")
endif()
set(summary "${NAME}: ${scenario_name}: ${problems}")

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
function(show_session)
  last_characters(error_end "${error_output}" 4000)
  last_characters(output_end "${output}" 2000)
  # Lines as the app wrote them; CMake's error text would rewrap them.
  message(NOTICE
    "--- stderr (${errors}):\n${error_end}"
    "--- end of the transcript (${transcript}):\n${output_end}")
endfunction()

if(DEFINED EXPECTED_FAILURE_FILE)
  file(READ "${EXPECTED_FAILURE_FILE}" expected)
  if(problems STREQUAL "")
    show_session()
    message(FATAL_ERROR
      "${NAME}: ${scenario_name}: the scenario passed (${finished} steps, 0 "
      "failed expectations), but it must fail with text matching "
      "\"${expected}\"")
  endif()
  if("${summary}\n${error_output}" MATCHES "${expected}")
    message(STATUS "${summary} (failed as it must)")
    return()
  endif()
  show_session()
  message(FATAL_ERROR "${summary}; it must fail, but with text matching "
                      "\"${expected}\"")
endif()

if(problems STREQUAL "")
  message(STATUS
    "${NAME}: ${scenario_name}: ${finished} steps, 0 failed expectations")
  return()
endif()
show_session()
message(FATAL_ERROR "${summary}")
