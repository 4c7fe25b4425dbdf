# Lays out the SDK's headers, scripts and plugin template in the build tree
# as they are installed (cmake -DARGUMENTS=<file> -P stage_sdk_files.cmake;
# the arguments file is written by sdk/CMakeLists.txt):
#   include/vireo/<folder>/<header>   the tree's headers, their includes of
#                                     each other moved under vireo/
#   include/vireo/win32_standin/      the Win32 stand-in's headers (Linux)
#   bin/<script>                      with @VIREO_SDK_VERSION@ filled in
#   share/vireo/template/             the plugin template, as it is
# Fails when an installed header includes a project header that the SDK
# does not hold: nothing may reach back into the tree.

cmake_minimum_required(VERSION 3.20)
include("${ARGUMENTS}")

file(REMOVE_RECURSE "${STAGE}")
set(include_root "${STAGE}/include")

# The tree's folders whose headers the SDK carries.
set(folders "")
foreach(header ${HEADERS})
  get_filename_component(folder "${header}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
list(JOIN folders "|" folder_pattern)

foreach(header ${HEADERS})
  file(READ "${SOURCE_DIR}/${header}" text)
  string(REGEX REPLACE "#include \"(${folder_pattern})/"
         "#include \"vireo/\\1/" text "${text}")
  file(WRITE "${include_root}/vireo/${header}" "${text}")
endforeach()
foreach(header ${STANDIN_HEADERS})
  get_filename_component(name "${header}" NAME)
  file(COPY "${SOURCE_DIR}/${header}"
       DESTINATION "${include_root}/vireo/win32_standin")
endforeach()

# Every "quoted" include must be a header of the SDK.
file(GLOB_RECURSE staged RELATIVE "${include_root}" "${include_root}/*.h")
set(leaks "")
foreach(header ${staged})
  file(STRINGS "${include_root}/${header}" includes
       REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(NOT EXISTS "${include_root}/${included}")
      list(APPEND leaks "${header} includes \"${included}\"")
    endif()
  endforeach()
endforeach()
if(leaks)
  list(JOIN leaks "\n  " leaks)
  message(FATAL_ERROR "SDK headers that reach outside the SDK:\n  ${leaks}")
endif()

foreach(script ${SCRIPTS})
  file(READ "${SDK_SOURCE_DIR}/${script}" text)
  string(REPLACE "@VIREO_SDK_VERSION@" "${SDK_VERSION}" text "${text}")
  file(WRITE "${STAGE}/${script}" "${text}")
  file(CHMOD "${STAGE}/${script}" PERMISSIONS OWNER_READ OWNER_WRITE
       OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

file(COPY "${SDK_SOURCE_DIR}/template/"
     DESTINATION "${STAGE}/share/vireo/template")

file(WRITE "${STAGE}/.staged" "")
