# The registrant generator against the host's own registrant, and the
# plugin lists it must refuse. Run as
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder>
#         -DTREE_PLUGINS=<name;function;...> -P plugin_registrant_test.cmake
# TREE_PLUGINS are the host's plugin libraries as the tree builds them.
# With -DCASE=<row> the script instead makes the one call of that row of
# the table below (the table runs each row in a process of its own, since a
# refusal ends the process).

cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/VireoDesktopRegistrant.cmake")

# Control characters cannot be written in a CMake string as they are: the
# rows below take them from these.
string(ASCII 1 control_1)
string(ASCII 31 control_31)
string(ASCII 127 control_127)

# Rows: name | arguments after the output file | the error it must give.
set(rows
  "empty list||no plugin to register"
  "same name twice|PLUGINS Camera CameraRegisterWithRegistrar Camera OtherRegisterWithRegistrar|two plugins are named \"Camera\""
  "core twice|NIMBUS_CORE PLUGINS NimbusCorePluginCApi CoreRegister|two plugins are named \"NimbusCorePluginCApi\""
  "same function twice|PLUGINS Camera RegisterCamera Lens RegisterCamera|two plugins register through RegisterCamera\\(\\)"
  "function with a blank|PLUGINS Camera \"Register Camera\"|\"Register Camera\" of plugin \"Camera\" is not a C identifier"
  "function with a digit first|PLUGINS Camera 2Register|\"2Register\" of plugin \"Camera\" is not a C identifier"
  "function with a hyphen|PLUGINS Camera Register-Camera|\"Register-Camera\" of plugin \"Camera\" is not a C identifier"
  "empty function|PLUGINS Camera \"\"|\"\" of plugin \"Camera\" is not a C identifier"
  "empty name|PLUGINS \"\" RegisterCamera|a plugin name is empty"
  "name with a quote|PLUGINS Cam\\\"era RegisterCamera|holds a quote, a backslash or a control character"
  "name with a backslash|PLUGINS Cam\\\\era RegisterCamera|holds a quote, a backslash or a control character"
  "name with character 1|PLUGINS \"Cam${control_1}era\" RegisterCamera|holds a quote, a backslash or a control character"
  "name with character 31|PLUGINS \"Cam${control_31}era\" RegisterCamera|holds a quote, a backslash or a control character"
  "name with character 127|PLUGINS \"Cam${control_127}era\" RegisterCamera|holds a quote, a backslash or a control character"
  "name without function|PLUGINS Camera|pairs of a plugin name and its registration function")

if(DEFINED CASE)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    if(name STREQUAL CASE)
      list(GET fields 1 arguments)
      # The arguments are written as CMake arguments, quotes and all.
      cmake_language(EVAL CODE
        "vireo_write_plugin_registrant(\"${WORK_DIR}/refused.cc\" ${arguments})")
      message(STATUS "written")
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no row named ${CASE}")
endif()

set(failures "")

# The twelve plugins of the host, as the tree builds them, give the host's
# registrant byte for byte.
file(MAKE_DIRECTORY "${WORK_DIR}")
vireo_write_plugin_registrant("${WORK_DIR}/plugin_registrant.cc"
  PLUGINS ${TREE_PLUGINS} NIMBUS_CORE)
file(READ "${WORK_DIR}/plugin_registrant.cc" generated)
file(READ "${SOURCE_DIR}/app_shell/plugin_registrant.cc" shipped)
if(NOT generated STREQUAL shipped)
  execute_process(COMMAND diff -u "${SOURCE_DIR}/app_shell/plugin_registrant.cc"
                          "${WORK_DIR}/plugin_registrant.cc")
  list(APPEND failures "the twelve plugins: not the shipped registrant")
endif()

# The order does not depend on the order given; the SDK's header paths
# only change the include lines.
list(LENGTH TREE_PLUGINS words)
set(reversed "")
set(index ${words})
while(index GREATER 0)
  math(EXPR function_index "${index} - 1")
  math(EXPR name_index "${index} - 2")
  list(GET TREE_PLUGINS ${name_index} name)
  list(GET TREE_PLUGINS ${function_index} function)
  list(APPEND reversed "${name}" "${function}")
  set(index ${name_index})
endwhile()
vireo_write_plugin_registrant("${WORK_DIR}/reversed.cc"
  NIMBUS_CORE PLUGINS ${reversed} INCLUDE_PREFIX "vireo/")
file(READ "${WORK_DIR}/reversed.cc" reversed_text)
string(REPLACE "#include \"" "#include \"vireo/" shipped_in_sdk "${shipped}")
if(NOT reversed_text STREQUAL shipped_in_sdk)
  list(APPEND failures
    "the twelve in reverse order with the SDK's paths: not the shipped "
    "registrant")
endif()

# Without the built-in plugin: no Nimbus Core header, row or declaration;
# with it alone: no library block at all. Names sort byte-wise (upper case
# before lower case, a name before its extensions); long names break as
# clang-format breaks them.
vireo_write_plugin_registrant("${WORK_DIR}/libraries.cc"
  PLUGINS zoom ZoomRegister Zoom ZoomReg ZoomLens ZoomLensRegister
          AVeryLongPluginNameThatFillsTheRowByItself
          AVeryLongPluginNameThatFillsTheRowByItselfRegisterWithRegistrar)
file(READ "${WORK_DIR}/libraries.cc" libraries)
string(CONCAT expected_libraries
  "#include \"app_shell/plugin_registrant.h\"\n"
  "\n"
  "#include \"embedding/vireo_desktop_api.h\"\n"
  "\n")
string(FIND "${libraries}" "${expected_libraries}" at)
string(FIND "${libraries}" "Nimbus" nimbus_at)
string(CONCAT expected_rows
  "      {\"AVeryLongPluginNameThatFillsTheRowByItself\",\n"
  "       &AVeryLongPluginNameThatFillsTheRowByItselfRegisterWithRegistrar},\n"
  "      {\"Zoom\", &ZoomReg},\n"
  "      {\"ZoomLens\", &ZoomLensRegister},\n"
  "      {\"zoom\", &ZoomRegister},\n")
string(FIND "${libraries}" "${expected_rows}" rows_at)
string(CONCAT expected_long_declaration
  "PLUGIN_LIBRARY_IMPORT void\n"
  "AVeryLongPluginNameThatFillsTheRowByItselfRegisterWithRegistrar(\n"
  "    VireoDesktopPluginRegistrarRef registrar);\n"
  "PLUGIN_LIBRARY_IMPORT void ZoomReg(VireoDesktopPluginRegistrarRef registrar);\n"
  "PLUGIN_LIBRARY_IMPORT void ZoomLensRegister(\n"
  "    VireoDesktopPluginRegistrarRef registrar);\n")
string(FIND "${libraries}" "${expected_long_declaration}" declaration_at)
if(NOT at EQUAL 0 OR NOT nimbus_at EQUAL -1 OR rows_at EQUAL -1 OR
   declaration_at EQUAL -1)
  message("${libraries}")
  list(APPEND failures "plugin libraries only: unexpected registrant")
endif()

vireo_write_plugin_registrant("${WORK_DIR}/core_only.cc" NIMBUS_CORE)
file(READ "${WORK_DIR}/core_only.cc" core_only)
string(FIND "${core_only}" "PLUGIN_LIBRARY_IMPORT" import_at)
string(FIND "${core_only}"
  "      {\"NimbusCorePluginCApi\", &NimbusCorePluginCApiRegisterWithRegistrar},\n  };"
  core_row_at)
if(NOT import_at EQUAL -1 OR core_row_at EQUAL -1)
  message("${core_only}")
  list(APPEND failures "Nimbus Core only: unexpected registrant")
endif()

# Each refused list ends the configuration with its own message and leaves
# no file behind.
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 2 expected)
  file(REMOVE "${WORK_DIR}/refused.cc")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DCASE=${name}" "-DWORK_DIR=${WORK_DIR}"
            -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  # CMake wraps its messages: compare them as one line.
  string(REGEX REPLACE "[ \t\n]+" " " error "${error}")
  if(result EQUAL 0)
    list(APPEND failures "${name}: accepted")
  elseif(NOT error MATCHES "Plugin registrant: [^.]*${expected}")
    list(APPEND failures "${name}: refused with another message: ${error}")
  elseif(EXISTS "${WORK_DIR}/refused.cc")
    list(APPEND failures "${name}: refused, but a file was written")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "Plugin registrant:\n  ${failures}")
endif()
message(STATUS "Plugin registrant: the shipped registrant and every refusal")
