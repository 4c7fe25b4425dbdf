# An app's identity as vireo_add_app takes it (VireoDesktopIdentity.cmake):
# the values it must refuse, each with a message naming the argument; the
# limits, at them and one past; the defaults; and the generated source and
# resource script for names that need escaping. Run as
#   cmake -DWORK_DIR=<scratch folder> -P app_identity_test.cmake
# With -DCASE=<row> the script instead checks the one row of the table
# below (each row runs in a process of its own, since a refusal ends it).

cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/VireoDesktopIdentity.cmake")
set(icons "${CMAKE_CURRENT_LIST_DIR}/app_identity")
string(ASCII 1 control_1)
string(ASCII 31 control_31)
string(ASCII 127 control_127)

# Rows: name | arguments | the error it must give, or "ok".
set(rows
  "defaults||ok"
  "empty title|TITLE \"\"|TITLE is empty"
  "title with character 1|TITLE \"a${control_1}b\"|TITLE holds a control character"
  "title with character 31|TITLE \"a${control_31}b\"|TITLE holds a control character"
  "title with character 127|TITLE \"a${control_127}b\"|TITLE holds a control character"
  "company with a line break|COMPANY \"a\nb\"|COMPANY holds a control character"
  "size 1 x 1|WINDOW_SIZE 1 1|ok"
  "size at the limit|WINDOW_SIZE 32767 32767|ok"
  "width past the limit|WINDOW_SIZE 32768 600|WINDOW_SIZE \"32768 600\" is not two whole numbers from 1 to 32767"
  "height past the limit|WINDOW_SIZE 800 32768|WINDOW_SIZE \"800 32768\" is not two whole numbers"
  "width far past the limit|WINDOW_SIZE 99999999999999999999 600|WINDOW_SIZE"
  "zero width|WINDOW_SIZE 0 600|WINDOW_SIZE \"0 600\" is not two whole numbers"
  "negative height|WINDOW_SIZE 800 -600|WINDOW_SIZE \"800 -600\""
  "one number|WINDOW_SIZE 800|WINDOW_SIZE \"800\" is not two whole numbers"
  "three numbers|WINDOW_SIZE 800 600 1|WINDOW_SIZE \"800 600 1\""
  "fraction|WINDOW_SIZE 800.5 600|WINDOW_SIZE \"800.5 600\""
  "an icon|ICON ${icons}/good.ico|ok"
  "icon missing|ICON ${icons}/missing.ico|ICON .*missing.ico does not exist"
  "icon of text|ICON ${icons}/not_an_icon.ico|ICON .*not_an_icon.ico is not an .ico file"
  "icon without images|ICON ${icons}/no_images.ico|ICON .*no_images.ico is not an .ico file"
  "icon named .png|ICON ${icons}/icon_named_png.png|ICON .*icon_named_png.png is not an .ico file"
  "icon a folder|ICON ${icons}|ICON .* does not exist"
  "version N.N.N|VERSION 2.3.4|ok"
  "version N.N.N.N at the limit|VERSION 65535.65535.65535.65535|ok"
  "version part past the limit|VERSION 1.65536.0|VERSION \"1.65536.0\" has a part above 65535"
  "version last part past the limit|VERSION 1.0.0.65536|VERSION \"1.0.0.65536\" has a part above 65535"
  "version N.N|VERSION 1.2|VERSION \"1.2\" is not N.N.N or N.N.N.N"
  "version of five parts|VERSION 1.2.3.4.5|VERSION \"1.2.3.4.5\" is not N.N.N or N.N.N.N"
  "version with a letter|VERSION 1.2.3b|VERSION \"1.2.3b\" is not N.N.N or N.N.N.N"
  "empty product|PRODUCT \"\"|PRODUCT is empty"
  "empty company|COMPANY \"\"|COMPANY is empty"
  "size without numbers|WINDOW_SIZE|WINDOW_SIZE is empty")

if(DEFINED CASE)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    if(name STREQUAL CASE)
      list(GET fields 1 arguments)
      # The arguments as vireo_add_app's parser leaves them.
      cmake_language(EVAL CODE "
        cmake_parse_arguments(ARG \"\" \"TITLE;ICON;VERSION;COMPANY;PRODUCT;DESCRIPTION\"
                              \"WINDOW_SIZE\" ${arguments})")
      vireo_check_app_identity("vireo_add_app(demo)" demo ARG)
      list(JOIN ARG_WINDOW_SIZE " " size)
      message(STATUS "accepted: ${ARG_TITLE}|${size}|${ARG_VERSION}|${ARG_PRODUCT}|${ARG_DESCRIPTION}")
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no row ${CASE}")
endif()

set(failures "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 2 expected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DCASE=${name}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: refused: ${output}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: accepted")
  elseif(NOT output MATCHES "vireo_add_app\\(demo\\): ${expected}")
    list(APPEND failures "${name}: wrong message: ${output}")
  endif()
endforeach()

# The defaults: the target's name as the title and product, 1280 x 720,
# version 1.0.0.
execute_process(COMMAND "${CMAKE_COMMAND}" -DCASE=defaults
                        -P "${CMAKE_CURRENT_LIST_FILE}"
                OUTPUT_VARIABLE output)
if(NOT output MATCHES "accepted: demo\\|1280 720\\|1\\.0\\.0\\|demo\\|demo")
  list(APPEND failures "defaults: ${output}")
endif()

# Names that need escaping, in the generated source and resource script.
set(title "Tavrin \"Q\" \\ naïve 🐦")
vireo_write_app_identity("${WORK_DIR}/app_identity.cc" TITLE "${title}"
                         WIDTH 960 HEIGHT 600)
file(READ "${WORK_DIR}/app_identity.cc" source)
string(FIND "${source}" "L\"Tavrin \\\"Q\\\" \\\\ naïve 🐦\", 960," at)
if(at EQUAL -1 OR NOT source MATCHES "600, true\\}")
  list(APPEND failures "identity source: ${source}")
endif()
vireo_write_version_resource("${WORK_DIR}/app.rc" VERSION 2.3.4
  PRODUCT "${title}" DESCRIPTION "d" FILE_NAME demo.exe COMPANY ""
  ICON "${icons}/good.ico")
file(READ "${WORK_DIR}/app.rc" resource)
foreach(wanted "FILEVERSION 2,3,4,0" "101 ICON \"${icons}/good.ico\""
               "VALUE \"ProductName\", \"Tavrin \"\"Q\"\" \\\\ naïve 🐦\""
               "#pragma code_page(65001)")
  string(FIND "${resource}" "${wanted}" at)
  if(at EQUAL -1)
    list(APPEND failures "resource script has no ${wanted}")
  endif()
endforeach()
# An empty company is left out rather than written empty.
if(resource MATCHES "CompanyName")
  list(APPEND failures "resource script names an empty company")
endif()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "app identity:\n  ${failures}")
endif()
list(LENGTH rows count)
message(STATUS "app identity: ${count} rows, escaping and defaults as expected")
