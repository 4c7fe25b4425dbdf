# Functions for plugin and app projects built against the SDK (included by
# VireoDesktopConfig.cmake).
#
#   vireo_add_plugin(<target> NAME <plugin name>
#                    [REGISTER_FUNCTION <function>] <sources>...)
#     A plugin library: a shared library (on Windows <target>.dll) that
#     links VireoDesktop::plugin and exports only what is marked
#     VIREO_PLUGIN_EXPORT (embedding/plugin_export.h), its registration
#     function. The engine knows the plugin by <plugin name>; the function
#     defaults to <plugin name>RegisterWithRegistrar.
#
#   vireo_add_app(<target> [PLUGINS <plugin targets>...] [NIMBUS_CORE]
#                 [DEFAULT_SCENARIO <file>] [SOURCES <sources>...])
#     An app executable registering the plugins with the engine, through a
#     generated plugin registrant (VireoDesktopRegistrant.cmake): in
#     alphabetical order of the plugin names, each library a load-time
#     import, and with NIMBUS_CORE the built-in Nimbus Core plugin in its
#     place. DEFAULT_SCENARIO is what the engine stand-in plays without
#     --scenario= (data/vireo_assets/default_scenario.txt beside the app).
#     On Windows the plugin libraries and the engine are copied beside the
#     executable, so its folder runs as it is.
#
#   vireo_add_scenario_test(NAME <test> APP <app target> SCENARIO <file>
#                           [TIMEOUT <seconds>])
#     A test that runs the app with --scenario=<file> and the session
#     transcript on: on Linux on the stand-ins, in a Windows build under
#     Wine (bin/vireo-wine, with an Xvfb display of its own and the Wine
#     prefix in VIREO_WINE_STATE_DIR, by default vireo-wine/ in the build
#     tree, set up on the first run and kept). It passes when the app exits
#     with 0 and the scenario finishes with 0 failed expectations;
#     otherwise it shows the failed expectations and the end of the
#     transcript. TIMEOUT defaults to 60.

include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopRegistrant.cmake")
set(_VIREO_PACKAGE_DIR "${CMAKE_CURRENT_LIST_DIR}")

define_property(TARGET PROPERTY VIREO_PLUGIN_NAME
  BRIEF_DOCS "The name the engine knows the plugin by"
  FULL_DOCS "Set by vireo_add_plugin; read by vireo_add_app.")
define_property(TARGET PROPERTY VIREO_PLUGIN_REGISTER_FUNCTION
  BRIEF_DOCS "The plugin's registration function"
  FULL_DOCS "Set by vireo_add_plugin; read by vireo_add_app.")

function(vireo_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;REGISTER_FUNCTION" "")
  if(NOT DEFINED ARG_NAME)
    message(FATAL_ERROR "vireo_add_plugin(${target}): NAME is missing")
  endif()
  if(NOT DEFINED ARG_REGISTER_FUNCTION)
    set(ARG_REGISTER_FUNCTION "${ARG_NAME}RegisterWithRegistrar")
  endif()
  # The registrant's rules, checked where the plugin is declared.
  _vireo_registrant_check_name("${ARG_NAME}")
  _vireo_registrant_check_function("${ARG_NAME}" "${ARG_REGISTER_FUNCTION}")

  add_library(${target} SHARED ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE VireoDesktop::plugin)
  target_compile_definitions(${target} PRIVATE VIREO_PLUGIN_IMPLEMENTATION)
  set_target_properties(${target} PROPERTIES
    VIREO_PLUGIN_NAME "${ARG_NAME}"
    VIREO_PLUGIN_REGISTER_FUNCTION "${ARG_REGISTER_FUNCTION}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()

function(vireo_add_app target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NIMBUS_CORE" "DEFAULT_SCENARIO"
                        "PLUGINS;SOURCES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "vireo_add_app(${target}): unexpected arguments: "
      "${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(pairs "")
  foreach(plugin IN LISTS ARG_PLUGINS)
    if(NOT TARGET ${plugin})
      message(FATAL_ERROR
        "vireo_add_app(${target}): ${plugin} is not a target (declare the "
        "plugin with vireo_add_plugin first)")
    endif()
    get_target_property(name ${plugin} VIREO_PLUGIN_NAME)
    get_target_property(function ${plugin} VIREO_PLUGIN_REGISTER_FUNCTION)
    if(NOT name OR NOT function)
      message(FATAL_ERROR
        "vireo_add_app(${target}): ${plugin} is not a plugin library (make "
        "it with vireo_add_plugin)")
    endif()
    list(APPEND pairs "${name}" "${function}")
  endforeach()
  set(core "")
  if(ARG_NIMBUS_CORE)
    set(core NIMBUS_CORE)
  endif()
  set(registrant
      "${CMAKE_CURRENT_BINARY_DIR}/${target}_registrant/plugin_registrant.cc")
  vireo_write_plugin_registrant("${registrant}" PLUGINS ${pairs} ${core}
                                INCLUDE_PREFIX "vireo/")

  add_executable(${target} WIN32 "${registrant}" ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_PLUGINS} VireoDesktop::app)
  if(ARG_NIMBUS_CORE)
    # The built-in plugin's registration function is exported from the
    # executable, as the host's is.
    target_link_libraries(${target} PRIVATE VireoDesktop::nimbus_core)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  else()
    target_link_libraries(${target} PRIVATE VireoDesktop::app_transcript)
  endif()
  if(WIN32)
    # The icon and the manifest (per-monitor DPI awareness).
    target_link_libraries(${target} PRIVATE VireoDesktop::app_resources)
    foreach(library VireoDesktop::engine ${ARG_PLUGINS})
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                "$<TARGET_FILE:${library}>" "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
    endforeach()
  endif()
  if(DEFINED ARG_DEFAULT_SCENARIO)
    get_filename_component(scenario "${ARG_DEFAULT_SCENARIO}" ABSOLUTE)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${scenario}"
              "$<TARGET_FILE_DIR:${target}>/data/vireo_assets/default_scenario.txt"
      VERBATIM)
  endif()
endfunction()

# The Wine session the scenario tests of a Windows build share: a CTest
# fixture that starts it before the first of them and stops it after the
# last.
function(_vireo_wine_fixture state)
  get_property(added GLOBAL PROPERTY _VIREO_WINE_FIXTURE)
  if(added)
    return()
  endif()
  set_property(GLOBAL PROPERTY _VIREO_WINE_FIXTURE ON)
  add_test(NAME vireo_wine_start
           COMMAND "${VireoDesktop_BIN_DIR}/vireo-wine" start "${state}")
  add_test(NAME vireo_wine_stop
           COMMAND "${VireoDesktop_BIN_DIR}/vireo-wine" stop "${state}")
  # A new Wine prefix takes a while to set up the first time.
  set_tests_properties(vireo_wine_start PROPERTIES
                       FIXTURES_SETUP vireo_wine TIMEOUT 300)
  set_tests_properties(vireo_wine_stop PROPERTIES FIXTURES_CLEANUP vireo_wine)
endfunction()

function(vireo_add_scenario_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;APP;SCENARIO;TIMEOUT" "")
  foreach(required NAME APP SCENARIO)
    if(NOT DEFINED ARG_${required})
      message(FATAL_ERROR "vireo_add_scenario_test: ${required} is missing")
    endif()
  endforeach()
  if(NOT TARGET ${ARG_APP})
    message(FATAL_ERROR
      "vireo_add_scenario_test(${ARG_NAME}): ${ARG_APP} is not a target")
  endif()
  if(NOT DEFINED ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  get_filename_component(scenario "${ARG_SCENARIO}" ABSOLUTE)
  set(command "${CMAKE_COMMAND}" "-DAPP=$<TARGET_FILE:${ARG_APP}>"
      "-DSCENARIO=${scenario}" "-DNAME=${ARG_NAME}"
      "-DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/scenario_tests/${ARG_NAME}")
  # The test's own limit comes a little before ctest's, so that the test
  # can still say how far the session got.
  math(EXPR time_limit "${ARG_TIMEOUT} - 5")
  list(APPEND command "-DTIME_LIMIT=${time_limit}")
  if(WIN32)
    set(VIREO_WINE_STATE_DIR "${CMAKE_BINARY_DIR}/vireo-wine" CACHE PATH
        "Where the scenario tests keep their Wine prefix (shareable by builds)")
    set(state "${VIREO_WINE_STATE_DIR}")
    _vireo_wine_fixture("${state}")
    list(APPEND command "-DWINE=${VireoDesktop_BIN_DIR}/vireo-wine"
                        "-DWINE_STATE=${state}")
  endif()
  add_test(NAME ${ARG_NAME}
           COMMAND ${command} -P "${_VIREO_PACKAGE_DIR}/VireoDesktopScenarioTest.cmake")
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(WIN32)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED vireo_wine)
  endif()
endfunction()
