// Plugin registration: connects the twelve plugins to a starting engine.
#pragma once

#include "embedding/plugin_registry.h"

// Asks `registry` for each plugin's registrar handle, in alphabetical order
// of the plugin names, and hands it to the plugin's registration function.
// Eleven plugins live in libraries the executable imports at load time; the
// Nimbus Core plugin is part of the executable.
void RegisterPlugins(vireo::PluginRegistry* registry);
