// The Greeter plugin: its interface is generated from greeter.hostapi.
#pragma once

#include "vireo/embedding/plugin_export.h"
#include "vireo/embedding/vireo_desktop_api.h"

VIREO_PLUGIN_EXPORT void GreeterPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
