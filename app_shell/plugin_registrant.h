// Plugin registration: connects an app's plugins to a starting engine.
#pragma once

#include "embedding/plugin_registry.h"

// Asks `registry` for each plugin's registrar handle, in alphabetical order
// of the plugin names, and hands it to the plugin's registration function.
// The definition is generated per app from its list of plugins (the SDK's
// vireo_add_app writes it): plugins in libraries are load-time imports of
// the executable, and the built-in Nimbus Core plugin, when the app has it,
// is part of the executable.
void RegisterPlugins(vireo::PluginRegistry* registry);
