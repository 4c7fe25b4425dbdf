# The plugin registrant of an app: the C++ file that defines
# RegisterPlugins(), which hands each plugin the engine's registrar handle
# for its name. It follows the host's own registrant rule for rule:
#   - alphabetical by plugin name (byte order);
#   - each plugin library's registration function declared as a load-time
#     import, so the app does not start when a library is missing;
#   - the built-in Nimbus Core plugin ("NimbusCorePluginCApi", compiled into
#     the executable) in its alphabetical place when the app asks for it;
#   - laid out as clang-format (Google style) lays out the host's file.
#
#   vireo_write_plugin_registrant(<output file>
#       [PLUGINS <plugin name> <registration function> ...]
#       [NIMBUS_CORE]
#       [INCLUDE_PREFIX <prefix>])
#
# INCLUDE_PREFIX goes in front of the header paths: empty inside the host's
# own tree, "vireo/" against the installed SDK. The file is rewritten only
# when its text changes, so an unchanged app is not rebuilt.
#
# Refused with a CMake error: nothing to register; a plugin name that is
# empty or holds a character that cannot stand in a C string as it is
# (a quote, a backslash, a control character) or in a CMake list (";");
# a registration function that is not a C identifier; two plugins with the
# same name or the same registration function.

include_guard(GLOBAL)

set(VIREO_NIMBUS_CORE_PLUGIN_NAME "NimbusCorePluginCApi")
set(VIREO_NIMBUS_CORE_REGISTER_FUNCTION
    "NimbusCorePluginCApiRegisterWithRegistrar")

# Lines end where clang-format (Google style) ends them.
set(_VIREO_REGISTRANT_COLUMNS 80)

function(_vireo_registrant_check_name name)
  if(name STREQUAL "")
    message(FATAL_ERROR "Plugin registrant: a plugin name is empty")
  endif()
  set(controls "")
  foreach(code RANGE 1 31)
    string(ASCII ${code} character)
    string(APPEND controls "${character}")
  endforeach()
  string(ASCII 127 delete)
  if(name MATCHES "[\"\\\\]" OR name MATCHES "[${controls}${delete}]")
    message(FATAL_ERROR
      "Plugin registrant: the plugin name \"${name}\" holds a quote, a "
      "backslash or a control character")
  endif()
endfunction()

function(_vireo_registrant_check_function name function)
  if(NOT function MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR
      "Plugin registrant: the registration function \"${function}\" of "
      "plugin \"${name}\" is not a C identifier (letters, digits and _, "
      "not starting with a digit)")
  endif()
endfunction()

# One declaration of a registration function, as clang-format breaks it.
function(_vireo_registrant_declaration out function)
  set(prefix "PLUGIN_LIBRARY_IMPORT void ")
  set(parameter "VireoDesktopPluginRegistrarRef registrar);")
  set(whole "${prefix}${function}(${parameter}")
  string(LENGTH "${whole}" whole_length)
  string(LENGTH "${prefix}${function}(" head_length)
  if(whole_length LESS_EQUAL _VIREO_REGISTRANT_COLUMNS)
    set(text "${whole}\n")
  elseif(head_length LESS_EQUAL _VIREO_REGISTRANT_COLUMNS)
    set(text "${prefix}${function}(\n    ${parameter}\n")
  else()
    set(text "PLUGIN_LIBRARY_IMPORT void\n${function}(\n    ${parameter}\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One row of the registration table, as clang-format breaks it.
function(_vireo_registrant_row out name function)
  set(whole "      {\"${name}\", &${function}},")
  string(LENGTH "${whole}" whole_length)
  if(whole_length LESS_EQUAL _VIREO_REGISTRANT_COLUMNS)
    set(text "${whole}\n")
  else()
    set(text "      {\"${name}\",\n       &${function}},\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(vireo_write_plugin_registrant output)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NIMBUS_CORE" "INCLUDE_PREFIX"
                        "PLUGINS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "Plugin registrant: unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  list(LENGTH ARG_PLUGINS plugin_words)
  math(EXPR odd "${plugin_words} % 2")
  if(odd)
    message(FATAL_ERROR
      "Plugin registrant: PLUGINS takes pairs of a plugin name and its "
      "registration function, got ${plugin_words} words")
  endif()

  # Rows as "<name>;<function>;<library or core>", checked first.
  set(names "")
  set(functions "")
  set(keys "")
  set(index 0)
  while(index LESS plugin_words)
    math(EXPR next "${index} + 1")
    list(GET ARG_PLUGINS ${index} name)
    list(GET ARG_PLUGINS ${next} function)
    _vireo_registrant_check_name("${name}")
    _vireo_registrant_check_function("${name}" "${function}")
    list(APPEND names "${name}")
    list(APPEND functions "${function}")
    math(EXPR index "${index} + 2")
  endwhile()
  if(ARG_NIMBUS_CORE)
    list(APPEND names "${VIREO_NIMBUS_CORE_PLUGIN_NAME}")
    list(APPEND functions "${VIREO_NIMBUS_CORE_REGISTER_FUNCTION}")
  endif()
  if(names STREQUAL "")
    message(FATAL_ERROR
      "Plugin registrant: no plugin to register (an empty PLUGINS list "
      "and no NIMBUS_CORE)")
  endif()
  foreach(kind names functions)
    set(seen "")
    foreach(item IN LISTS ${kind})
      if(item IN_LIST seen)
        if(kind STREQUAL "names")
          message(FATAL_ERROR
            "Plugin registrant: two plugins are named \"${item}\"")
        endif()
        message(FATAL_ERROR
          "Plugin registrant: two plugins register through ${item}()")
      endif()
      list(APPEND seen "${item}")
    endforeach()
  endforeach()

  # Sorted by name; the name leads each key, and no name holds the
  # separator (a control character, refused above).
  string(ASCII 31 separator)
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET names ${i} name)
    list(GET functions ${i} function)
    list(APPEND keys "${name}${separator}${function}")
  endforeach()
  list(SORT keys COMPARE STRING)

  set(prefix "${ARG_INCLUDE_PREFIX}")
  set(text "#include \"${prefix}app_shell/plugin_registrant.h\"\n\n")
  string(APPEND text "#include \"${prefix}embedding/vireo_desktop_api.h\"\n")
  if(ARG_NIMBUS_CORE)
    string(APPEND text
      "#include \"${prefix}nimbus_core_plugin/nimbus_core_plugin_c_api.h\"\n")
  endif()
  string(APPEND text "\n")

  set(declarations "")
  set(rows "")
  foreach(key IN LISTS keys)
    string(FIND "${key}" "${separator}" at)
    string(SUBSTRING "${key}" 0 ${at} name)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${key}" ${after} -1 function)
    if(NOT (ARG_NIMBUS_CORE AND name STREQUAL VIREO_NIMBUS_CORE_PLUGIN_NAME))
      _vireo_registrant_declaration(declaration "${function}")
      string(APPEND declarations "${declaration}")
    endif()
    _vireo_registrant_row(row "${name}" "${function}")
    string(APPEND rows "${row}")
  endforeach()

  if(NOT declarations STREQUAL "")
    string(APPEND text
      "// The registration functions of the plugin libraries. They are "
      "load-time\n"
      "// imports: the process does not start when a library is missing.\n"
      "#ifdef _WIN32\n"
      "#define PLUGIN_LIBRARY_IMPORT __declspec(dllimport)\n"
      "#else\n"
      "#define PLUGIN_LIBRARY_IMPORT\n"
      "#endif\n\n"
      "extern \"C\" {\n"
      "${declarations}"
      "}\n\n")
  endif()
  string(APPEND text
    "void RegisterPlugins(vireo::PluginRegistry* registry) {\n"
    "  struct Registration {\n"
    "    const char* plugin_name;\n"
    "    void (*register_with_registrar)(VireoDesktopPluginRegistrarRef);\n"
    "  };\n"
    "  // Alphabetical by plugin name.\n"
    "  static const Registration kPlugins[] = {\n"
    "${rows}"
    "  };\n"
    "  for (const Registration& plugin : kPlugins) {\n"
    "    plugin.register_with_registrar(\n"
    "        registry->GetRegistrarForPlugin(plugin.plugin_name));\n"
    "  }\n"
    "}\n")

  # Only a changed text touches the file.
  set(current "")
  if(EXISTS "${output}")
    file(READ "${output}" current)
  endif()
  if(NOT current STREQUAL text)
    file(WRITE "${output}" "${text}")
  endif()
endfunction()
