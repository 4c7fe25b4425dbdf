# Typed interfaces from a schema, for projects built against the SDK
# (included by VireoDesktopConfig.cmake).
#
#   vireo_add_hostapi(<target> SCHEMA <file> [COMPARE_WITH <old schema>])
#     Generates <stem>.h and <stem>.cc from the schema <file> (<stem> being
#     its name without extension) with the SDK's bin/vireo-hostapi-gen, at
#     build time, into <build folder>/vireo_hostapi/<target>/, and adds
#     them to <target>, whose sources include the header as "<stem>.h" (the
#     folder is on the target's include path, and on that of whatever links
#     it). They are generated again only when the schema or the generator
#     changed. The message classes, codec and API classes are described in
#     the header itself, and the schema language in the SDK's README.
#     COMPARE_WITH: the build first compares the schema with <old schema>
#     (vireo-hostapi-gen --compare) and fails, listing them, on changes
#     that break the wire contract with the other side.
#     A schema error fails the build with one line,
#     <file>:<line>:<column>: <what is wrong>.
#     The schema is recorded on <target> (the property
#     VIREO_HOSTAPI_SCHEMAS, a list of absolute paths that each call appends
#     to), so that an app of the plugin (vireo_add_app) puts it in its
#     assets folder, where the engine's script side reads every schema's
#     names for its scenarios.

include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/VireoDesktopArguments.cmake")

define_property(TARGET PROPERTY VIREO_HOSTAPI_SCHEMAS
  BRIEF_DOCS "The schemas of the target's typed interfaces"
  FULL_DOCS "Appended to by vireo_add_hostapi; read by vireo_add_app.")

function(vireo_add_hostapi target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SCHEMA;COMPARE_WITH" "")
  set(who "vireo_add_hostapi(${target})")
  _vireo_check_arguments("${who}" ARG ONE_VALUE SCHEMA COMPARE_WITH
    REQUIRED SCHEMA WORDS ${ARGN})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${who}: ${target} is not a target (declare it first)")
  endif()
  get_filename_component(schema "${ARG_SCHEMA}" ABSOLUTE)
  if(NOT EXISTS "${schema}")
    message(FATAL_ERROR "${who}: SCHEMA ${schema} does not exist")
  endif()
  set(generator "${VireoDesktop_BIN_DIR}/vireo-hostapi-gen")
  get_filename_component(stem "${schema}" NAME_WE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/vireo_hostapi/${target}")
  set(header "${out_dir}/${stem}.h")
  set(source "${out_dir}/${stem}.cc")
  file(MAKE_DIRECTORY "${out_dir}")
  set(compare "")
  set(compare_depends "")
  if(DEFINED ARG_COMPARE_WITH)
    get_filename_component(old "${ARG_COMPARE_WITH}" ABSOLUTE)
    if(NOT EXISTS "${old}")
      message(FATAL_ERROR "${who}: COMPARE_WITH ${old} does not exist")
    endif()
    set(compare COMMAND "${generator}" --compare "${old}" "${schema}")
    set(compare_depends "${old}")
  endif()
  add_custom_command(
    OUTPUT "${header}" "${source}"
    ${compare}
    COMMAND "${generator}" "${schema}" --header "${header}"
            --source "${source}" --header-include "${stem}.h"
            --include-prefix vireo/
    DEPENDS "${schema}" "${generator}" ${compare_depends}
    COMMENT "vireo-hostapi-gen ${stem}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${source}")
  target_include_directories(${target} PUBLIC "${out_dir}")
  target_link_libraries(${target} PRIVATE VireoDesktop::plugin)
  set_property(TARGET ${target} APPEND PROPERTY VIREO_HOSTAPI_SCHEMAS
               "${schema}")
endfunction()
