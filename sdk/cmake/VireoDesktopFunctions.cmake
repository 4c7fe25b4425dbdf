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
#                 [DEFAULT_SCENARIO <file>] [SOURCES <sources>...]
#                 [TITLE <title>] [WINDOW_SIZE <width> <height>]
#                 [ICON <file.ico>] [VERSION <N.N.N[.N]>] [COMPANY <name>]
#                 [PRODUCT <name>] [DESCRIPTION <text>])
#     An app executable registering the plugins with the engine, through a
#     generated plugin registrant (VireoDesktopRegistrant.cmake): in
#     alphabetical order of the plugin names, each library a load-time
#     import, and with NIMBUS_CORE the built-in Nimbus Core plugin in its
#     place. DEFAULT_SCENARIO is what the engine stand-in plays without
#     --scenario= (data/vireo_assets/default_scenario.txt beside the app).
#     The interface schemas of the app and its plugins (vireo_add_hostapi),
#     and with NIMBUS_CORE the Nimbus Core plugin's, are copied into that
#     folder too, where the engine reads them for the scenarios
#     (VireoDesktopAssets.cmake); two of one file name are a CMake error.
#     On Windows the plugin libraries and the engine are copied beside the
#     executable, so its folder runs as it is.
#     The app's identity (VireoDesktopIdentity.cmake): its window's TITLE
#     (default: <target>) and initial client size in logical pixels
#     (default 1280 x 720); on Windows the executable's ICON (default: the
#     SDK's) and a version resource with VERSION (default 1.0.0), COMPANY,
#     PRODUCT (default: the title) and DESCRIPTION (default: the product),
#     which the file's properties show. A bad value is a CMake error naming
#     the argument.
#
#   vireo_add_installer(<app target> ...)
#     A Windows setup program for the app (VireoDesktopInstaller.cmake).
#
#   vireo_add_scenario_test(NAME <test> APP <app target> SCENARIO <file>
#                           [TIMEOUT <seconds>] [EXPECT_FAILURE <regex>])
#     A test that runs the app with --scenario=<file>, the session
#     transcript on and VIREO_SCENARIO_TEST=1 (a scenario that runs out of
#     steps without 'close' then fails and closes the window): on Linux on
#     the stand-ins, in a Windows build under Wine (bin/vireo-wine session,
#     with an Xvfb display of its own and the Wine prefix in
#     VIREO_WINE_STATE_DIR, by default vireo-wine/ in the build tree, set
#     up by the first test that needs it and kept). It passes when the app
#     exits with 0 and the scenario finishes with 0 failed expectations;
#     otherwise it says in one line what happened (the app crashed, with
#     the signal or the exception code; did not end in time; exited with a
#     code; the engine refused the scenario; failed expectations) and shows
#     the app's stderr and the end of the transcript. The app gets TIMEOUT
#     seconds less 5 (default 60, at least 10); under Wine ctest allows
#     300 more for setting up the prefix.
#     EXPECT_FAILURE: the scenario must fail, and that line or the app's
#     stderr must match <regex>; the test passes only then.
#     APP must be an executable target. SCENARIO must exist when the
#     project is configured, unless it is made at build time (in the build
#     tree, or a source marked GENERATED): that one is looked for when the
#     test starts, and its absence fails the test whatever it expects.
#
# Each function refuses a bad call with one error that names the function,
# the argument and the function's known arguments; an upper-case word one
# slip from a keyword is named as a likely typo of it, wherever it stands
# (VireoDesktopArguments.cmake).

include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopArguments.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopRegistrant.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopIdentity.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopInstaller.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopAssets.cmake")
set(_VIREO_PACKAGE_DIR "${CMAKE_CURRENT_LIST_DIR}")

define_property(TARGET PROPERTY VIREO_PLUGIN_NAME
  BRIEF_DOCS "The name the engine knows the plugin by"
  FULL_DOCS "Set by vireo_add_plugin; read by vireo_add_app.")
define_property(TARGET PROPERTY VIREO_PLUGIN_REGISTER_FUNCTION
  BRIEF_DOCS "The plugin's registration function"
  FULL_DOCS "Set by vireo_add_plugin; read by vireo_add_app.")

function(vireo_add_plugin target)
  set(one_value NAME REGISTER_FUNCTION)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "${one_value}" "")
  # The sources are what is left; a word in capitals among them is a
  # keyword this function does not know (a misspelt one, most likely).
  _vireo_check_arguments("vireo_add_plugin(${target})" ARG
    ONE_VALUE ${one_value} REQUIRED NAME REST "the sources" WORDS ${ARGN})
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
  set(one_value DEFAULT_SCENARIO TITLE ICON VERSION COMPANY PRODUCT
                DESCRIPTION)
  set(multi_value PLUGINS SOURCES WINDOW_SIZE)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NIMBUS_CORE" "${one_value}"
                        "${multi_value}")
  _vireo_check_arguments("vireo_add_app(${target})" ARG
    MULTI_VALUE PLUGINS OPTIONS NIMBUS_CORE
    ONE_VALUE DEFAULT_SCENARIO MULTI_VALUE SOURCES
    ONE_VALUE TITLE MULTI_VALUE WINDOW_SIZE
    ONE_VALUE ICON VERSION COMPANY PRODUCT DESCRIPTION WORDS ${ARGN})
  vireo_check_app_identity("vireo_add_app(${target})" ${target} ARG)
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

  set(identity "${CMAKE_CURRENT_BINARY_DIR}/${target}_identity")
  list(GET ARG_WINDOW_SIZE 0 width)
  list(GET ARG_WINDOW_SIZE 1 height)
  vireo_write_app_identity("${identity}/app_identity.cc" TITLE "${ARG_TITLE}"
                           WIDTH ${width} HEIGHT ${height})

  add_executable(${target} WIN32 "${registrant}" "${identity}/app_identity.cc"
                 ${ARG_SOURCES})
  # What vireo_add_installer reads.
  set_target_properties(${target} PROPERTIES
    VIREO_APP_TITLE "${ARG_TITLE}"
    VIREO_APP_VERSION "${ARG_VERSION}"
    VIREO_APP_COMPANY "${ARG_COMPANY}"
    VIREO_APP_PRODUCT "${ARG_PRODUCT}"
    VIREO_APP_DESCRIPTION "${ARG_DESCRIPTION}"
    VIREO_APP_LIBRARIES "VireoDesktop::engine;${ARG_PLUGINS}"
    VIREO_APP_PLUGINS "${ARG_PLUGINS}")
  target_link_libraries(${target} PRIVATE ${ARG_PLUGINS} VireoDesktop::app)
  if(ARG_NIMBUS_CORE)
    # The built-in plugin's registration function is exported from the
    # executable, as the host's is.
    target_link_libraries(${target} PRIVATE VireoDesktop::nimbus_core)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
    _vireo_add_app_schemas(${target}
      "${VireoDesktop_SHARE_DIR}/schemas/nimbus_core_interface.hostapi")
  else()
    target_link_libraries(${target} PRIVATE VireoDesktop::app_transcript)
    _vireo_add_app_schemas(${target})
  endif()
  if(WIN32)
    # The icon, the manifest (per-monitor DPI awareness) and the version
    # resource.
    if(ARG_ICON STREQUAL "")
      set(ARG_ICON "${VireoDesktop_SHARE_DIR}/app/app_icon.ico")
    endif()
    set_target_properties(${target} PROPERTIES VIREO_APP_ICON "${ARG_ICON}")
    vireo_write_version_resource("${identity}/app.rc"
      VERSION "${ARG_VERSION}" PRODUCT "${ARG_PRODUCT}"
      DESCRIPTION "${ARG_DESCRIPTION}" COMPANY "${ARG_COMPANY}"
      FILE_NAME "${target}.exe" ICON "${ARG_ICON}"
      MANIFEST "${VireoDesktop_SHARE_DIR}/app/app.exe.manifest")
    target_sources(${target} PRIVATE "${identity}/app.rc")
    foreach(library VireoDesktop::engine ${ARG_PLUGINS})
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                "$<TARGET_FILE:${library}>" "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
    endforeach()
  endif()
  if(DEFINED ARG_DEFAULT_SCENARIO)
    get_filename_component(scenario "${ARG_DEFAULT_SCENARIO}" ABSOLUTE)
    set_target_properties(${target} PROPERTIES
                          VIREO_APP_DEFAULT_SCENARIO "${scenario}")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${scenario}"
              "$<TARGET_FILE_DIR:${target}>/data/vireo_assets/default_scenario.txt"
      VERBATIM)
  endif()
endfunction()

# The shortest TIMEOUT of a scenario test: the app gets 5 seconds less, and
# a program under Wine takes a few seconds only to start.
set(_VIREO_SCENARIO_MIN_TIMEOUT 10)
# Under Wine, what a test may take on top of its TIMEOUT to set up the Wine
# prefix, which the first test of a fresh one does.
set(_VIREO_WINE_SETUP_SECONDS 300)

function(vireo_add_scenario_test)
  set(keywords NAME APP SCENARIO TIMEOUT EXPECT_FAILURE)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "${keywords}" "")
  set(who "vireo_add_scenario_test")
  if(DEFINED ARG_NAME)
    set(who "vireo_add_scenario_test(${ARG_NAME})")
  endif()
  _vireo_check_arguments("${who}" ARG ONE_VALUE ${keywords}
    REQUIRED NAME APP SCENARIO
    HINTS "FAIL" "a scenario that must fail: EXPECT_FAILURE \"<regex>\""
    WORDS ${ARGN})
  if(NOT TARGET ${ARG_APP})
    message(FATAL_ERROR "${who}: APP ${ARG_APP} is not a target")
  endif()
  get_target_property(type ${ARG_APP} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    string(TOLOWER "${type}" type)
    string(REPLACE "_" " " type "${type}")
    message(FATAL_ERROR
      "${who}: APP ${ARG_APP} is a ${type}, not an executable (give "
      "the app made with vireo_add_app)")
  endif()
  if(NOT DEFINED ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_TIMEOUT MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "${who}: TIMEOUT ${ARG_TIMEOUT} is not a whole number of seconds")
  endif()
  if(ARG_TIMEOUT LESS _VIREO_SCENARIO_MIN_TIMEOUT)
    message(FATAL_ERROR
      "${who}: TIMEOUT ${ARG_TIMEOUT} is below "
      "${_VIREO_SCENARIO_MIN_TIMEOUT} seconds (the app itself gets 5 "
      "seconds less)")
  endif()

  get_filename_component(scenario "${ARG_SCENARIO}" ABSOLUTE)
  # A scenario made at build time (in the build tree, or a source marked
  # GENERATED) is looked for when the test starts; any other must be there
  # now, or a test expecting a failure could pass on the missing file.
  # Looked up by the name as given too: CMake matches a source named
  # without its folder only by that name.
  get_source_file_property(generated "${ARG_SCENARIO}" GENERATED)
  if(NOT generated)
    get_source_file_property(generated "${scenario}" GENERATED)
  endif()
  string(FIND "${scenario}/" "${CMAKE_BINARY_DIR}/" in_build_tree)
  if(NOT generated AND NOT in_build_tree EQUAL 0)
    if(NOT EXISTS "${scenario}")
      message(FATAL_ERROR "${who}: SCENARIO ${scenario} does not exist")
    elseif(IS_DIRECTORY "${scenario}")
      message(FATAL_ERROR "${who}: SCENARIO ${scenario} is a folder")
    endif()
  endif()
  set(work "${CMAKE_CURRENT_BINARY_DIR}/scenario_tests/${ARG_NAME}")
  # The test's own limit comes a little before ctest's, so that the test
  # can still say how far the session got.
  math(EXPR time_limit "${ARG_TIMEOUT} - 5")
  set(command "${CMAKE_COMMAND}" "-DAPP=$<TARGET_FILE:${ARG_APP}>"
      "-DSCENARIO=${scenario}" "-DNAME=${ARG_NAME}" "-DWORK_DIR=${work}"
      "-DTIME_LIMIT=${time_limit}")
  if(DEFINED ARG_EXPECT_FAILURE)
    # Refused here rather than when the test runs.
    string(REGEX MATCH "${ARG_EXPECT_FAILURE}" ignored "")
    # In a file of its own: a regular expression may hold semicolons,
    # which a command line made of a CMake list would split.
    file(WRITE "${work}.expected_failure" "${ARG_EXPECT_FAILURE}")
    list(APPEND command "-DEXPECTED_FAILURE_FILE=${work}.expected_failure")
  endif()
  set(test_timeout ${ARG_TIMEOUT})
  if(WIN32)
    set(VIREO_WINE_STATE_DIR "${CMAKE_BINARY_DIR}/vireo-wine" CACHE PATH
        "Where the scenario tests keep their Wine prefix (shareable by builds)")
    list(APPEND command "-DWINE=${VireoDesktop_BIN_DIR}/vireo-wine"
                        "-DWINE_STATE=${VIREO_WINE_STATE_DIR}")
    math(EXPR test_timeout "${ARG_TIMEOUT} + ${_VIREO_WINE_SETUP_SECONDS}")
  endif()
  add_test(NAME ${ARG_NAME}
           COMMAND ${command} -P "${_VIREO_PACKAGE_DIR}/VireoDesktopScenarioTest.cmake")
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${test_timeout})
  # Under Wine, each test sets up what it needs itself (the prefix under a
  # lock, a display and a Wine server of its own), so no property of the
  # author's can take it away, and `ctest -j` runs them side by side
  # (vireo-wine session).
endfunction()
