# Helpers shared by every folder: warnings, sanitizers, subsystem libraries
# and their tests.

set(PROJECT_WARNINGS -Wall -Wextra -Werror)

# Test folders whose tests also run under ThreadSanitizer (they exercise
# threads). Folders add themselves with project_mark_threaded_tests().
set_property(GLOBAL PROPERTY PROJECT_TSAN_TEST_TARGETS "")

macro(project_apply_sanitizers)
  if(HOST_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  elseif(HOST_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT HOST_SANITIZE STREQUAL "")
    message(FATAL_ERROR "HOST_SANITIZE must be empty, 'address' or 'thread'")
  endif()
endmacro()

# The linker: "auto" takes lld (ELF and the MinGW target) where the machine
# has it, since the default linkers spend minutes on the test programs'
# links; "default" keeps the toolchain's own; any other value is given to
# -fuse-ld as it is. (mold 1.10 pulls archive members that nothing needs
# into g++'s optimized test programs, and then fails on their undefined
# symbols, so it is not chosen by itself.)
set(HOST_LINKER "auto" CACHE STRING "Linker: auto, default, lld, mold, ...")
macro(project_apply_linker)
  set(_project_linker "${HOST_LINKER}")
  if(_project_linker STREQUAL "auto")
    set(_project_linker "")
    find_program(PROJECT_LLD_EXECUTABLE ld.lld)
    if(PROJECT_LLD_EXECUTABLE)
      set(_project_linker lld)
    endif()
  elseif(_project_linker STREQUAL "default")
    set(_project_linker "")
  endif()
  if(_project_linker)
    add_link_options(-fuse-ld=${_project_linker})
    message(STATUS "Linker: ${_project_linker}")
  endif()
endmacro()

# In a tree with the fuzz targets, the libraries that read what the fuzz
# targets feed them carry libFuzzer's coverage instrumentation. The others
# (threads and scheduling, the window shell, the Win32 stand-in, the test
# helpers) and the test programs do without it: it makes a file half again
# as slow to compile.
set(PROJECT_FUZZED_LIBRARIES embedding heartbeat messaging nimbus_app
    nimbus_core_plugin platform_engine variant)
function(project_instrument_for_fuzzing target)
  if(HOST_BUILD_FUZZERS AND target IN_LIST PROJECT_FUZZED_LIBRARIES)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Drops from the list <var> the files that belong to the other platform:
# *_win.cc / *_win_test.cc off Windows, *_posix.cc / *_posix_test.cc on it.
function(project_filter_platform var)
  set(files ${${var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_posix(_test)?\\.cc$")
  else()
    list(FILTER files EXCLUDE REGEX "_win(_test)?\\.cc$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# Collects the sources of one folder: *.cc at the top, without the files
# that belong to the other platform.
function(project_folder_sources out dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cc")
  project_filter_platform(sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Keeps in the list <var> only the files whose name, without "_test.cc" or
# ".cc" and a platform suffix, is one of the given stems (the part of a folder that a build
# without FlatBuffers can make).
function(project_keep_stems var)
  set(kept "")
  foreach(file ${${var}})
    get_filename_component(name "${file}" NAME)
    string(REGEX REPLACE "(_win|_posix)?(_test)?\\.cc$" "" stem "${name}")
    if(stem IN_LIST ARGN)
      list(APPEND kept "${file}")
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# add_subsystem(<name> [DEPS <targets>...] [THREADED] [SHARED]
#               [ONLY <stems>...] [ALONE <tests>...])
#
# Builds the folder's *.cc files into the static library <name> (a shared
# library with SHARED: the platform stand-ins, which stand for DLLs and hold
# process-wide state that every module must see once), includes
# written from the project root. The folder's tests/*_test.cc make one test
# program, <name>_tests, linked with the library, GoogleTest/GoogleMock and
# any tests/*.cc support files; each test file is still a test of its own,
# <name>_<file stem>, that runs only that file's tests in a process of its
# own (so process-wide state never leaks between test files). ALONE names
# the test files (by stem, "foo_test") that need a program of their own:
# link options or sources that must not reach the others' tests. THREADED
# marks the folder's tests for the ThreadSanitizer run. ONLY keeps the
# sources and tests of the named stems (foo.cc and tests/foo_test.cc).
function(add_subsystem name)
  cmake_parse_arguments(ARG "THREADED;SHARED" "" "DEPS;ONLY;ALONE" ${ARGN})
  project_folder_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_ONLY)
    project_keep_stems(sources ${ARG_ONLY})
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  if(sources)
    add_library(${name} ${kind} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}
                                              ${PROJECT_BINARY_DIR})
    target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    project_instrument_for_fuzzing(${name})
    project_unity_build(${name})
  else()
    # A folder still waiting for its code: an empty static library keeps the
    # (possibly cyclic) links between the static subsystem libraries valid.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cc")
    file(WRITE "${placeholder}" "// ${name} has no sources yet.\n")
    add_library(${name} STATIC ${placeholder})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}
                                              ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  endif()
  if(HOST_BUILD_TESTS)
    add_subsystem_tests(${name} "${ARG_THREADED}" "${ARG_ONLY}" "${ARG_ALONE}")
  endif()
endfunction()

function(add_subsystem_tests name threaded only alone)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cc")
  file(GLOB support CONFIGURE_DEPENDS "${dir}/*.cc")
  list(FILTER support EXCLUDE REGEX "_test\\.cc$")
  project_filter_platform(tests)
  project_filter_platform(support)
  if(only)
    project_keep_stems(tests ${only})
  endif()
  set(grouped "")
  set(separate "")
  foreach(test_source ${tests})
    get_filename_component(test_name "${test_source}" NAME_WE)
    if(test_name IN_LIST alone)
      list(APPEND separate ${test_source})
    else()
      list(APPEND grouped ${test_source})
    endif()
  endforeach()
  # The support files are compiled once for the folder and their objects
  # linked into each of its test programs.
  set(support_library "")
  if(tests AND support)
    set(support_library ${name}_test_support)
    add_library(${support_library} OBJECT ${support})
    project_test_compile_options(${support_library})
    target_link_libraries(${support_library} PUBLIC ${name} GTest::gmock)
    if(NOT name STREQUAL "platform_testing")
      target_link_libraries(${support_library} PUBLIC platform_testing)
    endif()
  endif()
  foreach(test_source ${separate})
    get_filename_component(test_name "${test_source}" NAME_WE)
    add_project_test(${name}_${test_name} ${test_source}
                     LIBS ${name} ${support_library})
    # The helpers for tests of both platforms (platform/testing).
    if(NOT name STREQUAL "platform_testing")
      target_link_libraries(${name}_${test_name} PRIVATE platform_testing)
    endif()
    if(threaded)
      project_mark_threaded_test(${name}_${test_name})
    endif()
  endforeach()
  if(NOT grouped)
    return()
  endif()
  set(program ${name}_tests)
  add_executable(${program} ${grouped})
  project_test_compile_options(${program})
  target_link_libraries(${program} PRIVATE ${name} ${support_library}
                        platform_test_main GTest::gmock)
  if(NOT name STREQUAL "platform_testing")
    target_link_libraries(${program} PRIVATE platform_testing)
  endif()
  project_unity_build(${program})
  if(threaded)
    set_property(GLOBAL APPEND PROPERTY PROJECT_TSAN_TEST_TARGETS ${program})
  endif()
  foreach(test_source ${grouped})
    get_filename_component(test_file "${test_source}" NAME)
    get_filename_component(test_name "${test_source}" NAME_WE)
    # A cross build runs the test through CMAKE_CROSSCOMPILING_EMULATOR.
    add_test(NAME ${name}_${test_name}
             COMMAND ${program} --test_file=${test_file})
    project_register_test(${name}_${test_name})
    if(threaded)
      set_property(TEST ${name}_${test_name} APPEND PROPERTY LABELS tsan)
    endif()
  endforeach()
endfunction()

# Unity builds: a target's sources are compiled PROJECT_UNITY_BATCH_SIZE at
# a time in one translation unit (0, the default: all of them), which parses
# the standard, platform and project headers they share once instead of once
# per file. Parsing them is most of a file's compile time: about 4.5 of the
# 8.7 CPU seconds of the engine stand-in's first batch of eight files for
# Windows, <windows.h> and the standard headers alone. File-local names (the
# anonymous namespace) must therefore be unique within a target. Off with
# -DHOST_UNITY_BUILD=OFF (a one-file change then recompiles only that file).
option(HOST_UNITY_BUILD "Compile sources in batches (unity build)" ON)
set(PROJECT_UNITY_BATCH_SIZE 0 CACHE STRING
    "Source files per unity batch (0: a target's sources in one batch)")
function(project_unity_build target)
  if(HOST_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${PROJECT_UNITY_BATCH_SIZE})
  endif()
endfunction()

# Seconds after which ctest ends a test and fails it by name, so that a
# test that waits for ever fails within a minute instead of at ctest's own
# default of 25 minutes. The slowest tests (an AddressSanitizer Debug build,
# a run under Wine, ctest running several at once) stay well below it; a
# test that needs longer gets project_test_timeout() where it is registered.
set(PROJECT_TEST_TIMEOUT_SECONDS 60)

# The properties every registered test carries: the "unit" label that the
# test runs select, and the time limit.
function(project_register_test name)
  set_tests_properties(${name} PROPERTIES LABELS unit
                       TIMEOUT ${PROJECT_TEST_TIMEOUT_SECONDS})
endfunction()

# Gives the test <name> a longer time limit than the default. Call it in the
# folder that registers the test, and say why it needs that long.
function(project_test_timeout name seconds)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
endfunction()

# Every test program of a tree is compiled with one precompiled header:
# GoogleTest, GoogleMock and the standard headers the tests use most.
# Parsing them took about a second of each test file's three to six. Only
# headers from outside the project go in, so that a change to the project's
# own headers never rebuilds the header, and every test file still includes
# what it uses.
set(PROJECT_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <atomic> <chrono> <cstdint> <cstring>
  <filesystem> <fstream> <functional> <memory> <optional> <sstream> <string>
  <thread> <utility> <vector>)

function(project_add_test_precompiled_header)
  set(source "${PROJECT_BINARY_DIR}/test_precompiled_header.cc")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Only carries the test programs' precompiled header.\n")
  endif()
  add_library(project_test_precompiled_header OBJECT "${source}")
  target_compile_options(project_test_precompiled_header PRIVATE
                         ${PROJECT_WARNINGS})
  target_link_libraries(project_test_precompiled_header PRIVATE
                        GTest::gmock_main)
  target_precompile_headers(project_test_precompiled_header PRIVATE
                            ${PROJECT_TEST_PRECOMPILED_HEADERS})
  project_test_optimisation(project_test_precompiled_header)
endfunction()

# Test programs in optimised trees (the normal tree and the Windows tree)
# are compiled at -Og, a second or two less than -O2 per test file, while
# the libraries under test keep the tree's -O2. (-O1 costs the same, but
# makes g++ 12 warn falsely of out-of-bounds copies in std::string.)
function(project_test_optimisation target)
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
endfunction()

# How every target of test code compiles: the warnings, the test programs'
# precompiled header, and -Og in the optimised trees.
function(project_test_compile_options target)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNINGS})
  target_precompile_headers(${target} REUSE_FROM project_test_precompiled_header)
  project_test_optimisation(${target})
endfunction()

# add_project_test(<name> <sources>... [LIBS <targets>...])
# The one way a test executable is built and registered.
function(add_project_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  project_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock_main)
  # A cross build runs the test through CMAKE_CROSSCOMPILING_EMULATOR.
  add_test(NAME ${name} COMMAND ${name})
  project_register_test(${name})
endfunction()

# Marks an individually added test (add_project_test) for the TSan run.
function(project_mark_threaded_test name)
  set_property(TEST ${name} APPEND PROPERTY LABELS tsan)
  set_property(GLOBAL APPEND PROPERTY PROJECT_TSAN_TEST_TARGETS ${name})
endfunction()

# One target that builds exactly the tests the ThreadSanitizer run needs.
function(project_finish_tsan_target)
  get_property(targets GLOBAL PROPERTY PROJECT_TSAN_TEST_TARGETS)
  add_custom_target(tsan_tests)
  if(targets)
    add_dependencies(tsan_tests ${targets})
  endif()
endfunction()

# flatc-generated C++ header for one schema, regenerated when it changes.
# Sets <out_var> to the generated header path (in the build tree, under the
# same relative folder as the schema so it is included as
# "<folder>/<stem>_generated.h").
function(project_flatc_header out_var schema)
  get_filename_component(stem "${schema}" NAME_WE)
  file(RELATIVE_PATH rel_dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(out_dir "${PROJECT_BINARY_DIR}/${rel_dir}")
  set(header "${out_dir}/${stem}_generated.h")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND ${FLATC_EXECUTABLE} --cpp --scoped-enums -o "${out_dir}" "${schema}"
    DEPENDS "${schema}" ${FLATC_EXECUTABLE}
    COMMENT "flatc ${stem}.fbs"
    VERBATIM)
  set(${out_var} "${header}" PARENT_SCOPE)
endfunction()

# A C++ header holding a text file as a string constant <symbol> in
# namespace <ns>, regenerated when the file changes. Sets <out_var> to the
# header path.
function(project_text_constant_header out_var text_file ns symbol)
  get_filename_component(stem "${text_file}" NAME_WE)
  file(RELATIVE_PATH rel_dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(header "${PROJECT_BINARY_DIR}/${rel_dir}/${stem}_text.h")
  add_custom_command(
    OUTPUT "${header}"
    COMMAND ${CMAKE_COMMAND} -DIN=${text_file} -DOUT=${header} -DNS=${ns}
            -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/text_to_header.cmake
    DEPENDS "${text_file}" ${PROJECT_SOURCE_DIR}/cmake/text_to_header.cmake
    COMMENT "embedding ${stem} as ${ns}::${symbol}"
    VERBATIM)
  set(${out_var} "${header}" PARENT_SCOPE)
endfunction()
