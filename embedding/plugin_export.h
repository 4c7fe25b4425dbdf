// VIREO_PLUGIN_EXPORT: marks what a plugin library exports, its
// registration function. Inside the plugin's own sources (compiled with
// VIREO_PLUGIN_IMPLEMENTATION defined, as vireo_add_plugin does) it exports
// the function from the DLL; elsewhere it declares the DLL's import. Off
// Windows it makes the function visible from a library built with hidden
// visibility, so a plugin library exports the same one symbol on both
// platforms.
//
//   extern "C" VIREO_PLUGIN_EXPORT void MyPluginRegisterWithRegistrar(
//       VireoDesktopPluginRegistrarRef registrar);
#pragma once

#if defined(_WIN32)
#if defined(VIREO_PLUGIN_IMPLEMENTATION)
#define VIREO_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VIREO_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define VIREO_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
