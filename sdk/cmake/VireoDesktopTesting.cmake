# Unit tests of plugins, for projects built against the SDK (included by
# VireoDesktopConfig.cmake).
#
#   vireo_add_plugin_test(<target> PLUGINS <plugin targets>...
#                         SOURCES <sources>... [TIMEOUT <seconds>])
#     A GoogleTest program that tests plugins' logic alone, without an app
#     or a scenario: it links the plugins (made with vireo_add_plugin),
#     VireoDesktop::testing (the test messenger,
#     vireo/embedding/testing/test_messenger.h) and GoogleTest with its
#     main(), and is the ctest <target>. In a Windows build the plugin
#     libraries are copied beside it and it runs under Wine (bin/vireo-wine
#     session, in the Wine prefix the scenario tests share,
#     VIREO_WINE_STATE_DIR). TIMEOUT defaults to 60 seconds; under Wine
#     ctest allows more for setting up a new prefix.
#
# GoogleTest comes from the system: its installed CMake package (Debian:
# libgtest-dev); for Windows, the one the Windows SDK carries; or else built
# in the project from its sources, VIREO_GOOGLETEST_SOURCE_DIR (default
# /usr/src/googletest; Debian: googletest).

include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopArguments.cmake")

# GTest::gtest_main for the calling folder.
function(_vireo_find_googletest who)
  if(TARGET GTest::gtest_main)
    return()
  endif()
  # A cross build looks only in its own root (the toolchain file), so it
  # never takes the build machine's libraries.
  find_package(GTest CONFIG QUIET)
  if(TARGET GTest::gtest_main)
    return()
  endif()
  get_filename_component(sdk "${VireoDesktop_SHARE_DIR}/../.." ABSOLUTE)
  if(EXISTS "${sdk}/lib/vireo/libgtest_main.a")
    find_package(Threads REQUIRED)
    add_library(GTest::gtest STATIC IMPORTED GLOBAL)
    set_target_properties(GTest::gtest PROPERTIES
      IMPORTED_LOCATION "${sdk}/lib/vireo/libgtest.a"
      INTERFACE_INCLUDE_DIRECTORIES "${sdk}/include/vireo/googletest"
      INTERFACE_LINK_LIBRARIES Threads::Threads)
    add_library(GTest::gtest_main STATIC IMPORTED GLOBAL)
    set_target_properties(GTest::gtest_main PROPERTIES
      IMPORTED_LOCATION "${sdk}/lib/vireo/libgtest_main.a"
      INTERFACE_LINK_LIBRARIES GTest::gtest)
    return()
  endif()
  set(VIREO_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
      "GoogleTest's sources, built when no GoogleTest package is found")
  if(NOT EXISTS "${VIREO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR
      "${who}: no GoogleTest for this build: install Debian's libgtest-dev "
      "(Linux) or googletest (its sources, which a Windows build needs), or "
      "set VIREO_GOOGLETEST_SOURCE_DIR")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${VIREO_GOOGLETEST_SOURCE_DIR}"
                   "${CMAKE_BINARY_DIR}/vireo-googletest" EXCLUDE_FROM_ALL)
endfunction()

function(vireo_add_plugin_test target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "PLUGINS;SOURCES")
  set(who "vireo_add_plugin_test(${target})")
  _vireo_check_arguments("${who}" ARG MULTI_VALUE PLUGINS SOURCES
    ONE_VALUE TIMEOUT REQUIRED PLUGINS SOURCES WORDS ${ARGN})
  foreach(plugin IN LISTS ARG_PLUGINS)
    if(NOT TARGET ${plugin})
      message(FATAL_ERROR
        "${who}: ${plugin} is not a target (declare the plugin with "
        "vireo_add_plugin first)")
    endif()
    get_target_property(name ${plugin} VIREO_PLUGIN_NAME)
    if(NOT name)
      message(FATAL_ERROR
        "${who}: ${plugin} is not a plugin library (make it with "
        "vireo_add_plugin)")
    endif()
  endforeach()
  if(NOT DEFINED ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  elseif(NOT ARG_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR
      "${who}: TIMEOUT ${ARG_TIMEOUT} is not a whole number of seconds")
  endif()

  _vireo_find_googletest("${who}")
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_PLUGINS} VireoDesktop::testing
                                          GTest::gtest_main)
  if(WIN32)
    # Windows finds a program's DLLs beside it; the engine's come from the
    # SDK's bin/ (vireo-wine puts it on Wine's search path).
    foreach(plugin IN LISTS ARG_PLUGINS)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                "$<TARGET_FILE:${plugin}>" "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
    endforeach()
    set(VIREO_WINE_STATE_DIR "${CMAKE_BINARY_DIR}/vireo-wine" CACHE PATH
        "Where the scenario tests keep their Wine prefix (shareable by builds)")
    add_test(NAME ${target}
             COMMAND "${VireoDesktop_BIN_DIR}/vireo-wine" session
                     "${VIREO_WINE_STATE_DIR}" "$<TARGET_FILE:${target}>")
    # The first test of a new prefix sets it up, which takes a while.
    set(setup 300)
    if(DEFINED _VIREO_WINE_SETUP_SECONDS)
      set(setup ${_VIREO_WINE_SETUP_SECONDS})
    endif()
    math(EXPR timeout "${ARG_TIMEOUT} + ${setup}")
    set_tests_properties(${target} PROPERTIES TIMEOUT ${timeout})
  else()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
