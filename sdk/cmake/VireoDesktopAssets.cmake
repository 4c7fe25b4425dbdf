# The interface schemas in an app's assets folder (included by
# VireoDesktopFunctions.cmake for vireo_add_app).
#
# The engine's script side reads every *.hostapi file of the assets folder
# (data/vireo_assets beside the executable) when it starts, so that a
# scenario can name the classes, enums and API methods of the app's typed
# interfaces. vireo_add_app copies there, after each build of the app, the
# schemas recorded on the app and on its PLUGINS (the property
# VIREO_HOSTAPI_SCHEMAS, which vireo_add_hostapi appends to) and, with
# NIMBUS_CORE, the Nimbus Core plugin's own, which the SDK ships in
# share/vireo/schemas. Each keeps its file name; two different files of
# one name for one app are a CMake error naming both, since one would
# hide the other. The list is made when the CMake file that declared the
# app has been read to its end, so a vireo_add_hostapi after vireo_add_app
# counts too; it is left on the app as VIREO_APP_SCHEMAS, which
# vireo_add_installer puts in the setup program's bundle.

include_guard(GLOBAL)

define_property(TARGET PROPERTY VIREO_APP_SCHEMAS
  BRIEF_DOCS "The schemas in the app's assets folder"
  FULL_DOCS "Set by vireo_add_app once its folder is read; read by vireo_add_installer.")

# Called by vireo_add_app with the schemas that come with the app itself
# (the Nimbus Core plugin's); the rest is looked up later.
function(_vireo_add_app_schemas app)
  set_target_properties(${app} PROPERTIES
                        _VIREO_APP_BUILT_IN_SCHEMAS "${ARGN}")
  # The app's name travels as text: a deferred call reads variables only
  # when it runs.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _vireo_copy_app_schemas [==[${app}]==])")
endfunction()

function(_vireo_copy_app_schemas app)
  set(who "vireo_add_app(${app})")
  # What is copied so far: each schema, its file name and where it came
  # from, for the error below.
  set(copied "")
  set(names "")
  set(origins "")
  macro(_vireo_copy_schema schema origin)
    # One file given twice (two plugins of one interface) is one copy.
    if(NOT "${schema}" IN_LIST copied)
      get_filename_component(name "${schema}" NAME)
      list(FIND names "${name}" other)
      if(NOT other EQUAL -1)
        list(GET copied ${other} other_schema)
        list(GET origins ${other} other_origin)
        message(FATAL_ERROR
          "${who}: two schemas named ${name} would be one file in the app's "
          "assets folder: ${other_schema} (of ${other_origin}) and ${schema} "
          "(of ${origin}); rename one of them")
      endif()
      list(APPEND copied "${schema}")
      list(APPEND names "${name}")
      list(APPEND origins "${origin}")
      add_custom_command(TARGET ${app} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${schema}"
                "$<TARGET_FILE_DIR:${app}>/data/vireo_assets/${name}"
        VERBATIM)
    endif()
  endmacro()

  get_target_property(built_in ${app} _VIREO_APP_BUILT_IN_SCHEMAS)
  foreach(schema IN LISTS built_in)
    _vireo_copy_schema("${schema}" NIMBUS_CORE)
  endforeach()
  get_target_property(plugins ${app} VIREO_APP_PLUGINS)
  foreach(owner ${app} ${plugins})
    get_target_property(owned ${owner} VIREO_HOSTAPI_SCHEMAS)
    if(owned)
      foreach(schema IN LISTS owned)
        _vireo_copy_schema("${schema}" "${owner}")
      endforeach()
    endif()
  endforeach()
  set_target_properties(${app} PROPERTIES VIREO_APP_SCHEMAS "${copied}")
endfunction()
