// The registration function through which the host registers the Nimbus
// Core plugin with the engine, like every plugin: it takes the engine's
// registrar handle for the plugin. The executable exports it under its C++
// (decorated) name.
//
// Call on the window thread, once per registrar handle, while the engine
// runs. The plugin lives until the engine destroys the handle at shutdown.
#pragma once

#include "embedding/vireo_desktop_api.h"

#if defined(_WIN32)
#define NIMBUS_CORE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define NIMBUS_CORE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// Gets the handle's PluginRegistrarWindows from the process-wide registrar
// manager (made on first use) and registers a NimbusCorePlugin with it.
NIMBUS_CORE_PLUGIN_EXPORT void NimbusCorePluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
