# An app's identity: what vireo_add_app takes as TITLE, WINDOW_SIZE, ICON,
# VERSION, COMPANY, PRODUCT and DESCRIPTION, checked and written out as
# sources of the executable (included by VireoDesktopFunctions.cmake, and
# by the host's own tree for tavrin_app's version resource).
#
#   vireo_check_app_identity(<caller> <target> <prefix>)
#     Checks the identity in the variables <prefix>_TITLE, _WINDOW_SIZE,
#     _ICON, _VERSION, _COMPANY, _PRODUCT, _DESCRIPTION of the caller and
#     fills in the defaults: the title is <target>, the window's client
#     area 1280 x 720, no icon of the app's own (""), the version 1.0.0,
#     the product the title, the description the product. A bad value is a FATAL_ERROR that starts with
#     <caller> and names the argument.
#
#   vireo_write_app_identity(<file.cc> TITLE <title> WIDTH <n> HEIGHT <n>)
#     The app's GetAppIdentity (app_shell/app_identity.h): the window's
#     title and its initial client size.
#
#   vireo_write_version_resource(<file.rc> VERSION <v> PRODUCT <name>
#       DESCRIPTION <text> FILE_NAME <name.exe> [COMPANY <name>]
#       [ICON <file.ico>] [MANIFEST <file>])
#     A resource script with the version resource Windows shows in the
#     file's properties and, when given, the icon (id 101, the one the
#     window class loads) and the manifest.

include_guard(GLOBAL)

# The largest window side: WM_SIZE carries a side in 16 bits, and no
# monitor comes near.
set(VIREO_APP_MAX_WINDOW_SIDE 32767)

function(vireo_check_app_identity caller target prefix)
  # Control characters, which no title or name shows.
  string(ASCII 1 first_control)
  string(ASCII 31 last_control)
  string(ASCII 127 delete)
  set(control "[${first_control}-${last_control}${delete}]")
  # An argument given without a value (TITLE "") is refused, not taken as
  # left out.
  foreach(argument TITLE WINDOW_SIZE ICON VERSION COMPANY PRODUCT
                   DESCRIPTION)
    if(argument IN_LIST ${prefix}_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "${caller}: ${argument} is empty")
    endif()
  endforeach()
  set(title "${${prefix}_TITLE}")
  set(size "${${prefix}_WINDOW_SIZE}")
  set(icon "${${prefix}_ICON}")
  set(version "${${prefix}_VERSION}")

  if(NOT DEFINED ${prefix}_TITLE)
    set(title "${target}")
  endif()
  if(title STREQUAL "")
    message(FATAL_ERROR "${caller}: TITLE is empty")
  endif()
  if(title MATCHES "${control}")
    message(FATAL_ERROR "${caller}: TITLE holds a control character")
  endif()

  if(DEFINED ${prefix}_WINDOW_SIZE)
    list(LENGTH size count)
    set(good FALSE)
    if(count EQUAL 2)
      list(GET size 0 width)
      list(GET size 1 height)
      if(width MATCHES "^[0-9]+$" AND height MATCHES "^[0-9]+$")
        # Compared as numbers only once they are short enough to be ones.
        string(LENGTH "${width}${height}" digits)
        if(digits LESS 12 AND width GREATER 0 AND height GREATER 0 AND
           NOT width GREATER VIREO_APP_MAX_WINDOW_SIDE AND
           NOT height GREATER VIREO_APP_MAX_WINDOW_SIDE)
          set(good TRUE)
        endif()
      endif()
    endif()
    if(NOT good)
      list(JOIN size " " size)
      message(FATAL_ERROR
        "${caller}: WINDOW_SIZE \"${size}\" is not two whole numbers from 1 "
        "to ${VIREO_APP_MAX_WINDOW_SIDE} (width height, logical pixels of "
        "the client area)")
    endif()
  else()
    set(size 1280 720)
  endif()

  if(DEFINED ${prefix}_ICON)
    get_filename_component(icon "${icon}" ABSOLUTE)
    if(NOT EXISTS "${icon}" OR IS_DIRECTORY "${icon}")
      message(FATAL_ERROR "${caller}: ICON ${icon} does not exist")
    endif()
    # An icon file starts with a reserved 0 and the type 1, both 16-bit
    # little-endian, then the number of images.
    file(READ "${icon}" header LIMIT 6 HEX)
    if(NOT header MATCHES "^00000100" OR header MATCHES "^000001000000" OR
       NOT icon MATCHES "\\.[iI][cC][oO]$")
      message(FATAL_ERROR
        "${caller}: ICON ${icon} is not an .ico file (an icon file's header "
        "and the .ico extension)")
    endif()
    if(icon MATCHES "[\"]")
      message(FATAL_ERROR "${caller}: ICON ${icon} has a quote in its path")
    endif()
  else()
    set(icon "")
  endif()

  if(NOT DEFINED ${prefix}_VERSION)
    set(version "1.0.0")
  endif()
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
    message(FATAL_ERROR
      "${caller}: VERSION \"${version}\" is not N.N.N or N.N.N.N")
  endif()
  foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}
               ${CMAKE_MATCH_5})
    string(LENGTH "${part}" digits)
    if(digits GREATER 5 OR part GREATER 65535)
      message(FATAL_ERROR
        "${caller}: VERSION \"${version}\" has a part above 65535, the "
        "most a version resource holds")
    endif()
  endforeach()

  set(product "${${prefix}_PRODUCT}")
  if(NOT DEFINED ${prefix}_PRODUCT)
    set(product "${title}")
  endif()
  set(description "${${prefix}_DESCRIPTION}")
  if(NOT DEFINED ${prefix}_DESCRIPTION)
    set(description "${product}")
  endif()
  foreach(argument PRODUCT COMPANY DESCRIPTION)
    if("${${prefix}_${argument}}" MATCHES "${control}")
      message(FATAL_ERROR "${caller}: ${argument} holds a control character")
    endif()
  endforeach()
  if(product STREQUAL "")
    message(FATAL_ERROR "${caller}: PRODUCT is empty")
  endif()

  set(${prefix}_TITLE "${title}" PARENT_SCOPE)
  set(${prefix}_WINDOW_SIZE "${size}" PARENT_SCOPE)
  set(${prefix}_ICON "${icon}" PARENT_SCOPE)
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
  set(${prefix}_PRODUCT "${product}" PARENT_SCOPE)
  set(${prefix}_DESCRIPTION "${description}" PARENT_SCOPE)
  set(${prefix}_COMPANY "${${prefix}_COMPANY}" PARENT_SCOPE)
endfunction()

# Writes <file> only when its text changes, so that a reconfigure does not
# rebuild the app.
function(_vireo_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

function(vireo_write_app_identity file)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TITLE;WIDTH;HEIGHT" "")
  # A wide string literal; the compilers read the source as UTF-8.
  string(REPLACE "\\" "\\\\" title "${ARG_TITLE}")
  string(REPLACE "\"" "\\\"" title "${title}")
  _vireo_write_if_changed("${file}" "\
// Generated by vireo_add_app: the app's window title and initial client
// size (app_shell/app_identity.h).
#include \"vireo/app_shell/app_identity.h\"

const AppIdentity& GetAppIdentity() {
  static constexpr AppIdentity kIdentity{L\"${title}\", ${ARG_WIDTH},
                                         ${ARG_HEIGHT}, true};
  return kIdentity;
}
")
endfunction()

# A value as a resource-script string: the quote doubled, the backslash
# escaped.
function(_vireo_rc_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\"\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(vireo_write_version_resource file)
  cmake_parse_arguments(PARSE_ARGV 1 ARG ""
    "VERSION;PRODUCT;DESCRIPTION;FILE_NAME;COMPANY;ICON;MANIFEST" "")
  string(REPLACE "." ";" parts "${ARG_VERSION}")
  list(LENGTH parts count)
  if(count EQUAL 3)
    list(APPEND parts 0)
  endif()
  list(JOIN parts "," numbers)
  set(text "\
// Generated: the executable's version resource, and its icon and
// manifest when it has them of its own.
#pragma code_page(65001)
#include <windows.h>

")
  if(ARG_ICON)
    string(APPEND text "101 ICON \"${ARG_ICON}\"\n")
  endif()
  if(ARG_MANIFEST)
    string(APPEND text "1 RT_MANIFEST \"${ARG_MANIFEST}\"\n")
  endif()
  string(APPEND text "
VS_VERSION_INFO VERSIONINFO
FILEVERSION ${numbers}
PRODUCTVERSION ${numbers}
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
FILESUBTYPE VFT2_UNKNOWN
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904B0\"
    BEGIN
")
  foreach(pair "CompanyName|${ARG_COMPANY}"
               "FileDescription|${ARG_DESCRIPTION}"
               "FileVersion|${ARG_VERSION}"
               "InternalName|${ARG_FILE_NAME}"
               "OriginalFilename|${ARG_FILE_NAME}"
               "ProductName|${ARG_PRODUCT}"
               "ProductVersion|${ARG_VERSION}")
    string(FIND "${pair}" "|" bar)
    string(SUBSTRING "${pair}" 0 ${bar} key)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${pair}" ${start} -1 value)
    if(NOT value STREQUAL "")
      _vireo_rc_string(quoted "${value}")
      string(APPEND text "      VALUE \"${key}\", ${quoted}\n")
    endif()
  endforeach()
  string(APPEND text "\
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
")
  _vireo_write_if_changed("${file}" "${text}")
endfunction()
