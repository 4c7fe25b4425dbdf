# Windows setup programs for apps (included by VireoDesktopFunctions.cmake,
# and by the host's tree for tavrin_app's). The setup programs are made
# with makensis (Debian: the nsis package); what they do is described at
# the top of share/vireo/installer/app_installer.nsi.
#
#   vireo_add_installer(<app target> [FILES <file or folder>...]
#                       [USER_DATA <folder>] [INSTALL_FOLDER <name>]
#                       [OUTPUT_NAME <name>])
#     The target <app target>_installer (not part of `all`: build it by
#     name) makes <OUTPUT_NAME>.exe in the current binary folder, by
#     default <app target>-<version>-setup.exe, from the app's bundle,
#     laid out in <app target>_bundle/ there: the executable, the engine
#     and the plugin libraries, the MinGW-w64 runtime DLLs they import,
#     data/vireo_assets/default_scenario.txt when the app has one, the
#     interface schemas vireo_add_app puts in data/vireo_assets, and
#     FILES (each file or folder at the bundle's top); its programs and
#     DLLs are stripped of their debug information. The setup program
#     carries the app's icon and version, and installs under the name
#     PRODUCT and the version VERSION of vireo_add_app.
#     USER_DATA is the app's per-user data folder under the user's local
#     application data (for an app with NIMBUS_CORE, nimbus-heartbeat), which
#     the uninstaller removes only when asked. INSTALL_FOLDER is the folder's
#     name under the user's programs folder (default: the product's name).
#     Off Windows it adds nothing: a setup program is a Windows program.

include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopArguments.cmake")

if(DEFINED VireoDesktop_SHARE_DIR)
  set(_VIREO_INSTALLER_DIR "${VireoDesktop_SHARE_DIR}/installer")
else()
  get_filename_component(_VIREO_INSTALLER_DIR
                         "${CMAKE_CURRENT_LIST_DIR}/../installer" ABSOLUTE)
endif()

# Characters a file name cannot hold on Windows; the product's name names
# the shortcuts and, by default, the install folder.
set(_VIREO_NOT_IN_FILE_NAMES "[\\\\/:*?\"<>|]")

# Checks the installer's names (the caller is named in errors).
function(_vireo_check_installer_names caller product install_folder
                                      user_data)
  if(product MATCHES "${_VIREO_NOT_IN_FILE_NAMES}" OR
     product MATCHES "^[. ]|[. ]$")
    message(FATAL_ERROR
      "${caller}: PRODUCT \"${product}\" cannot name a shortcut (no "
      "\\ / : * ? \" < > |, and no space or dot at either end)")
  endif()
  if(install_folder STREQUAL "" OR
     install_folder MATCHES "${_VIREO_NOT_IN_FILE_NAMES}" OR
     install_folder MATCHES "^[. ]|[. ]$")
    message(FATAL_ERROR
      "${caller}: INSTALL_FOLDER \"${install_folder}\" is not a folder name")
  endif()
  if(NOT user_data STREQUAL "")
    # One folder or a path of folders below the local application data;
    # never that folder itself or anything outside it.
    string(REPLACE "\\" "/" path "${user_data}")
    string(REPLACE "/" ";" parts "${path}")
    foreach(part IN LISTS parts)
      if(part STREQUAL "" OR part STREQUAL "." OR part STREQUAL ".." OR
         part MATCHES "[:*?\"<>|]")
        message(FATAL_ERROR
          "${caller}: USER_DATA \"${user_data}\" is not a folder below the "
          "local application data (a relative path of folder names)")
      endif()
    endforeach()
  endif()
endfunction()

# The commands that make <output> from <bundle> with the settings given as
# KEY=value pairs, for add_custom_command.
function(_vireo_installer_command out bundle output work)
  find_program(VIREO_MAKENSIS makensis
               DOC "makensis, which makes Windows setup programs")
  set(command "${CMAKE_COMMAND}" "-DBUNDLE=${bundle}" "-DOUTPUT=${output}"
      "-DWORK_DIR=${work}" "-DMAKENSIS=${VIREO_MAKENSIS}"
      "-DSTRIP=${CMAKE_STRIP}"
      "-DSCRIPT=${_VIREO_INSTALLER_DIR}/app_installer.nsi")
  foreach(setting IN LISTS ARGN)
    list(APPEND command "-D${setting}")
  endforeach()
  list(APPEND command -P "${_VIREO_INSTALLER_DIR}/make_installer.cmake")
  set(${out} "${command}" PARENT_SCOPE)
endfunction()

function(vireo_add_installer app)
  cmake_parse_arguments(PARSE_ARGV 1 ARG ""
                        "USER_DATA;INSTALL_FOLDER;OUTPUT_NAME" "FILES")
  set(caller "vireo_add_installer(${app})")
  _vireo_check_arguments("${caller}" ARG MULTI_VALUE FILES
    ONE_VALUE USER_DATA INSTALL_FOLDER OUTPUT_NAME WORDS ${ARGN})
  if(NOT TARGET ${app})
    message(FATAL_ERROR "${caller}: ${app} is not a target")
  endif()
  get_target_property(version ${app} VIREO_APP_VERSION)
  if(NOT version)
    message(FATAL_ERROR
      "${caller}: ${app} is not an app (make it with vireo_add_app)")
  endif()
  if(NOT WIN32)
    return()
  endif()
  foreach(property PRODUCT COMPANY DESCRIPTION ICON DEFAULT_SCENARIO)
    string(TOLOWER "${property}" name)
    get_target_property(${name} ${app} VIREO_APP_${property})
    if(NOT ${name})
      set(${name} "")
    endif()
  endforeach()
  if(NOT DEFINED ARG_INSTALL_FOLDER)
    set(ARG_INSTALL_FOLDER "${product}")
  endif()
  _vireo_check_installer_names("${caller}" "${product}"
                               "${ARG_INSTALL_FOLDER}" "${ARG_USER_DATA}")
  if(NOT DEFINED ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME "${app}-${version}-setup")
  endif()
  set(files "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${caller}: FILES: ${file} does not exist")
    endif()
    list(APPEND files "${file}")
  endforeach()

  # The bundle's parts, read by stage_app_bundle.cmake at build time.
  set(bundle "${CMAKE_CURRENT_BINARY_DIR}/${app}_bundle")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${app}_installer")
  set(library_files "")
  get_target_property(app_libraries ${app} VIREO_APP_LIBRARIES)
  foreach(library IN LISTS app_libraries)
    list(APPEND library_files "$<TARGET_FILE:${library}>")
  endforeach()
  file(GENERATE OUTPUT "${work}/bundle_arguments.cmake" CONTENT "\
set(EXECUTABLE [==[$<TARGET_FILE:${app}>]==])
set(LIBRARIES [==[${library_files}]==])
set(DEFAULT_SCENARIO [==[${default_scenario}]==])
set(SCHEMAS [==[$<TARGET_PROPERTY:${app},VIREO_APP_SCHEMAS>]==])
set(FILES [==[${files}]==])
set(BUNDLE [==[${bundle}]==])
set(COMPILER [==[${CMAKE_CXX_COMPILER}]==])
set(OBJDUMP [==[${CMAKE_OBJDUMP}]==])
")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT_NAME}.exe")
  _vireo_installer_command(make_setup "${bundle}" "${output}" "${work}"
    "APP_ID=${app}" "PRODUCT=${product}" "VERSION=${version}"
    "COMPANY=${company}" "DESCRIPTION=${description}"
    "EXE=$<TARGET_FILE_NAME:${app}>" "ICON=${icon}"
    "INSTALL_FOLDER=${ARG_INSTALL_FOLDER}" "USER_DATA=${ARG_USER_DATA}")
  add_custom_target(${app}_installer
    COMMAND "${CMAKE_COMMAND}" "-DARGUMENTS=${work}/bundle_arguments.cmake"
            -P "${_VIREO_INSTALLER_DIR}/stage_app_bundle.cmake"
    COMMAND ${make_setup}
    BYPRODUCTS "${output}"
    COMMENT "Setup program of ${app}: ${output}"
    VERBATIM)
  add_dependencies(${app}_installer ${app})
endfunction()
