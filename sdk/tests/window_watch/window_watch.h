// The WindowWatch plugin: what the app's top-level window hears, through a
// window-procedure delegate on the plugin's registrar.
//
//   WM_DPICHANGED   while the script side listens on "window_watch/events",
//                   an event {"dpi": <new DPI>}; passed on unhandled, so
//                   the app still resizes its window
//   kWindowWatchPing  answered: the window procedure returns lparam + 1
//
// Window thread only.
#pragma once

#include "vireo/embedding/plugin_export.h"
#include "vireo/embedding/vireo_desktop_api.h"

// A message another part of the app may send the top-level window to see
// that the plugin is there.
inline constexpr UINT kWindowWatchPing = WM_APP + 0x200;

extern "C" VIREO_PLUGIN_EXPORT void WindowWatchRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
