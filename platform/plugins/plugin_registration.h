// The registration functions of the eleven plugin libraries the host loads
// at start-up. Each takes the registrar handle the engine gave for the
// plugin's name and returns nothing; the plugin keeps the handle until the
// engine destroys the registrar.
//
// Off Windows the libraries are stand-ins (platform/plugins/), built from
// one shared source: each answers one channel of its own,
// "plugin_standin/<plugin name>", with the standard-codec list
// [plugin name, size of the request in bytes]; the window manager's
// setTitle first sends a titleChanged event to the script side and waits
// for its reply (plugin_standin.cc). Call them on the window thread.
#pragma once

#include "embedding/vireo_desktop_api.h"

#if defined(_WIN32)
#if defined(PLUGIN_REGISTRATION_EXPORTS)
#define PLUGIN_REGISTRATION_API __declspec(dllexport)
#else
#define PLUGIN_REGISTRATION_API __declspec(dllimport)
#endif
#else
#define PLUGIN_REGISTRATION_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

PLUGIN_REGISTRATION_API void FileSelectorWindowsRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void GalPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void GeolocatorWindowsRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void
PermissionHandlerWindowsPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void PrintingPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void
ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void UrlLauncherWindowsRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void
VireoInappwebviewWindowsPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void WebviewWindowsPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_REGISTRATION_API void WindowManagerPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif
