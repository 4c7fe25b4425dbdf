# Makes an app's setup program from its bundle (a folder that runs as it
# is: the executable, its DLLs, data\ and any other file), run as
#   cmake -DBUNDLE=<folder> -DOUTPUT=<setup.exe> -DWORK_DIR=<folder>
#         -DAPP_ID=<id> -DPRODUCT=<name> -DVERSION=<N.N.N[.N]>
#         -DCOMPANY=<name> -DDESCRIPTION=<text> -DEXE=<file in the bundle>
#         -DICON=<file.ico> -DINSTALL_FOLDER=<folder name>
#         [-DUSER_DATA=<folder under the local application data>]
#         [-DCOMPRESSOR=<NSIS SetCompressor arguments, default /SOLID lzma>]
#         [-DSTRIP=<the toolchain's strip>]
#         -DMAKENSIS=<makensis> -DSCRIPT=<app_installer.nsi>
#         -P make_installer.cmake
# With STRIP, the bundle's programs and DLLs (the app's own and the
# runtime's copies) lose their debug information first: the C++ runtime
# alone carries over 20 MB of it, which no user's machine needs.
# It lists the bundle's files for the installer (each file installed) and
# for the uninstaller (each file removed, then each folder when empty), and
# runs makensis. The setup program is made beside OUTPUT and renamed into
# place, so a failed run leaves no half-written one.
cmake_minimum_required(VERSION 3.20)

foreach(required BUNDLE OUTPUT WORK_DIR APP_ID PRODUCT VERSION EXE ICON
                 INSTALL_FOLDER MAKENSIS SCRIPT)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "make_installer: ${required} is missing")
  endif()
endforeach()
if(NOT MAKENSIS OR NOT EXISTS "${MAKENSIS}")
  message(FATAL_ERROR
    "make_installer: makensis is missing (Debian: the nsis package)")
endif()
if(NOT EXISTS "${BUNDLE}/${EXE}")
  message(FATAL_ERROR "make_installer: the bundle ${BUNDLE} has no ${EXE}")
endif()

# A value as an NSIS string literal: "$" and the quote are the only
# characters NSIS reads specially inside double quotes.
function(nsis_quote out value)
  string(REPLACE "$" "$$" value "${value}")
  string(REPLACE "\"" "$\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# A path in the bundle (with /) as the quoted path of the installed file.
function(nsis_installed out relative)
  string(REPLACE "/" "\\" relative "${relative}")
  nsis_quote(quoted "${relative}")
  string(REGEX REPLACE "^\"" "\"$INSTDIR\\\\" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

if(DEFINED STRIP AND NOT STRIP STREQUAL "")
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${BUNDLE}/*.exe"
       "${BUNDLE}/*.dll")
  set(size_before 0)
  set(size_after 0)
  foreach(binary IN LISTS binaries)
    file(SIZE "${binary}" size)
    math(EXPR size_before "${size_before} + ${size}")
    execute_process(COMMAND "${STRIP}" --strip-debug "${binary}"
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR
        "make_installer: ${STRIP} cannot strip ${binary}: ${errors}")
    endif()
    file(SIZE "${binary}" size)
    math(EXPR size_after "${size_after} + ${size}")
  endforeach()
  list(LENGTH binaries count)
  math(EXPR kb_before "${size_before} / 1024")
  math(EXPR kb_after "${size_after} / 1024")
  message(STATUS "Stripped the debug information of ${count} programs and "
                 "DLLs: ${kb_before} KiB before, ${kb_after} KiB after")
endif()

# The bundle's files, and its folders deepest first.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${BUNDLE}"
     "${BUNDLE}/*")
list(SORT files)
if(files MATCHES "[*?]")
  message(FATAL_ERROR
    "make_installer: a file name in ${BUNDLE} holds * or ?, which the "
    "installer reads as a wildcard")
endif()
if("uninstall.exe" IN_LIST files)
  message(FATAL_ERROR
    "make_installer: the bundle has an uninstall.exe, the uninstaller's name")
endif()

set(install_lines "")
set(uninstall_lines "")
set(folders "")
set(current_folder "-")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT folder STREQUAL current_folder)
    set(current_folder "${folder}")
    if(folder STREQUAL "")
      set(target "\"$INSTDIR\"")
    else()
      nsis_installed(target "${folder}")
    endif()
    string(APPEND install_lines "SetOutPath ${target}\n")
    # Each folder on the way, so that the uninstaller removes them all.
    while(NOT folder STREQUAL "")
      list(APPEND folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endif()
  nsis_quote(source "${BUNDLE}/${file}")
  string(APPEND install_lines "File ${source}\n")
  nsis_installed(installed "${file}")
  string(APPEND uninstall_lines "Delete ${installed}\n")
endforeach()
list(REMOVE_DUPLICATES folders)
# Deepest first: a/b before a.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  nsis_installed(installed "${folder}")
  string(APPEND uninstall_lines "RMDir ${installed}\n")
endforeach()

# N.N.N.N, as a version resource has it.
set(version4 "${VERSION}")
if(VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  string(APPEND version4 ".0")
endif()

if(NOT DEFINED DESCRIPTION OR DESCRIPTION STREQUAL "")
  set(DESCRIPTION "${PRODUCT}")
endif()
set(settings "")
foreach(name APP_ID PRODUCT VERSION COMPANY DESCRIPTION EXE ICON
             INSTALL_FOLDER USER_DATA)
  if(DEFINED ${name} AND NOT "${${name}}" STREQUAL "")
    set(value "${${name}}")
    if(name STREQUAL "EXE" OR name STREQUAL "INSTALL_FOLDER" OR
       name STREQUAL "USER_DATA")
      string(REPLACE "/" "\\" value "${value}")
    endif()
    nsis_quote(quoted "${value}")
    string(APPEND settings "!define ${name} ${quoted}\n")
  endif()
endforeach()
if(NOT DEFINED COMPANY OR COMPANY STREQUAL "")
  string(APPEND settings "!define COMPANY \"\"\n")
endif()
if(NOT DEFINED COMPRESSOR OR COMPRESSOR STREQUAL "")
  set(COMPRESSOR "/SOLID lzma")
endif()
string(APPEND settings "!define COMPRESSOR \"${COMPRESSOR}\"\n")
nsis_quote(quoted "${version4}")
string(APPEND settings "!define VERSION4 ${quoted}\n")
set(partial "${OUTPUT}.partial.exe")
nsis_quote(quoted "${partial}")
string(APPEND settings "!define OUTFILE ${quoted}\n")
foreach(list_file files unfiles)
  string(TOUPPER "${list_file}" name)
  nsis_quote(quoted "${WORK_DIR}/${list_file}.nsh")
  string(APPEND settings "!define ${name} ${quoted}\n")
endforeach()

file(MAKE_DIRECTORY "${WORK_DIR}")
# The arguments as KEY=value lines, so that a test can make the same setup
# program again from another bundle or at another version.
set(arguments "")
foreach(name BUNDLE OUTPUT WORK_DIR APP_ID PRODUCT VERSION COMPANY
             DESCRIPTION EXE ICON INSTALL_FOLDER USER_DATA MAKENSIS SCRIPT)
  string(APPEND arguments "${name}=${${name}}\n")
endforeach()
file(WRITE "${WORK_DIR}/arguments.txt" "${arguments}")
file(WRITE "${WORK_DIR}/files.nsh" "${install_lines}")
file(WRITE "${WORK_DIR}/unfiles.nsh" "${uninstall_lines}")
file(WRITE "${WORK_DIR}/settings.nsh" "${settings}")
get_filename_component(output_folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_folder}")
file(REMOVE "${partial}")

execute_process(
  COMMAND "${MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8
          "-DSETTINGS=${WORK_DIR}/settings.nsh" "${SCRIPT}"
  OUTPUT_FILE "${WORK_DIR}/makensis.log"
  ERROR_FILE "${WORK_DIR}/makensis.log"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${partial}")
  file(READ "${WORK_DIR}/makensis.log" log)
  message(FATAL_ERROR
    "make_installer: makensis failed (${WORK_DIR}/makensis.log):\n${log}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
file(SIZE "${OUTPUT}" size)
math(EXPR kilobytes "(${size} + 1023) / 1024")
message(STATUS "Setup program: ${OUTPUT} (${kilobytes} KiB)")
