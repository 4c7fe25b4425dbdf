# Lays out an app's bundle for its setup program, run at build time by the
# target vireo_add_installer makes:
#   cmake -DARGUMENTS=<bundle_arguments.cmake> -P stage_app_bundle.cmake
# The arguments file sets EXECUTABLE, LIBRARIES (the engine and the
# plugins), DEFAULT_SCENARIO (or ""), SCHEMAS (the interface schemas of the
# app's assets folder, each kept under its name), FILES (files and folders
# for the bundle's top), BUNDLE (the folder, made anew), COMPILER and
# OBJDUMP.
# Beside the app's own files, the bundle gets every DLL they import that
# the compiler's MinGW-w64 installation has (the C++ runtime, zlib, ...), so
# that it runs on a machine without them; what neither the bundle nor the
# compiler has is the system's (kernel32.dll, user32.dll, ...).
cmake_minimum_required(VERSION 3.20)
include("${ARGUMENTS}")

file(REMOVE_RECURSE "${BUNDLE}")
file(MAKE_DIRECTORY "${BUNDLE}")
file(COPY "${EXECUTABLE}" ${LIBRARIES} DESTINATION "${BUNDLE}")
if(NOT DEFAULT_SCENARIO STREQUAL "")
  file(COPY "${DEFAULT_SCENARIO}" DESTINATION "${BUNDLE}/data/vireo_assets")
  get_filename_component(name "${DEFAULT_SCENARIO}" NAME)
  if(NOT name STREQUAL "default_scenario.txt")
    file(RENAME "${BUNDLE}/data/vireo_assets/${name}"
         "${BUNDLE}/data/vireo_assets/default_scenario.txt")
  endif()
endif()
if(SCHEMAS)
  file(COPY ${SCHEMAS} DESTINATION "${BUNDLE}/data/vireo_assets")
endif()
foreach(file IN LISTS FILES)
  file(COPY "${file}" DESTINATION "${BUNDLE}")
endforeach()

# The DLLs the bundle's programs import, until nothing new comes in.
set(pending "${EXECUTABLE}" ${LIBRARIES})
set(seen "")
while(pending)
  list(POP_FRONT pending binary)
  execute_process(COMMAND "${OBJDUMP}" -p "${binary}"
                  OUTPUT_VARIABLE headers RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "stage_app_bundle: ${OBJDUMP} cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    if(EXISTS "${BUNDLE}/${dll}")
      continue()
    endif()
    execute_process(COMMAND "${COMPILER}" -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      file(COPY "${found}" DESTINATION "${BUNDLE}")
      list(APPEND pending "${found}")
    endif()
  endforeach()
endwhile()
