// The {{CLASS}} plugin's library: its one entry point, which the app's
// plugin registrant calls when the engine starts.
#pragma once

#include "vireo/embedding/plugin_export.h"
#include "vireo/embedding/vireo_desktop_api.h"

// Sets the plugin up on the engine's registrar for "{{CLASS}}": the
// channels of its interface (schemas/{{NAME}}_interface.hostapi) and its
// event channel "{{NAME}}/events". The plugin lives until the engine
// destroys the registrar. Window thread only.
extern "C" VIREO_PLUGIN_EXPORT void {{CLASS}}RegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
