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

# In a tree with the fuzz targets, the libraries they test carry libFuzzer's
# coverage instrumentation; the test programs do not need it.
function(project_instrument_for_fuzzing target)
  if(HOST_BUILD_FUZZERS)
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
#               [ONLY <stems>...])
#
# Builds the folder's *.cc files into the static library <name> (a shared
# library with SHARED: the platform stand-ins, which stand for DLLs and hold
# process-wide state that every module must see once), includes
# written from the project root. Every tests/*_test.cc becomes its own test
# executable (so process-wide state never leaks between test files), linked
# with the library, GoogleTest/GoogleMock and any tests/*.cc support files.
# THREADED marks the folder's tests for the ThreadSanitizer run. ONLY keeps
# the sources and tests of the named stems (foo.cc and tests/foo_test.cc).
function(add_subsystem name)
  cmake_parse_arguments(ARG "THREADED;SHARED" "" "DEPS;ONLY" ${ARGN})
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
    add_subsystem_tests(${name} "${ARG_THREADED}" "${ARG_ONLY}")
  endif()
endfunction()

function(add_subsystem_tests name threaded only)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cc")
  file(GLOB support CONFIGURE_DEPENDS "${dir}/*.cc")
  list(FILTER support EXCLUDE REGEX "_test\\.cc$")
  project_filter_platform(tests)
  project_filter_platform(support)
  if(only)
    project_keep_stems(tests ${only})
  endif()
  foreach(test_source ${tests})
    get_filename_component(test_name "${test_source}" NAME_WE)
    add_project_test(${name}_${test_name} ${test_source} ${support}
                     LIBS ${name})
    # The helpers for tests of both platforms (platform/testing).
    if(NOT name STREQUAL "platform_testing")
      target_link_libraries(${name}_${test_name} PRIVATE platform_testing)
    endif()
    if(threaded)
      set_property(TEST ${name}_${test_name} APPEND PROPERTY LABELS tsan)
      set_property(GLOBAL APPEND PROPERTY PROJECT_TSAN_TEST_TARGETS
                   ${name}_${test_name})
    endif()
  endforeach()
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

# add_project_test(<name> <sources>... [LIBS <targets>...])
# The one way a test executable is built and registered.
function(add_project_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS})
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
