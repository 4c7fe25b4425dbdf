// PluginRegistry: hands out the engine's registrar handle for a plugin
// name. Plugin registration (one call per plugin, on the window thread)
// asks it once per plugin.
#pragma once

#include <string>

#include "embedding/vireo_desktop_api.h"

namespace vireo {

class PluginRegistry {
 public:
  PluginRegistry() = default;
  virtual ~PluginRegistry() = default;
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // The registrar handle for `plugin_name` (UTF-8), or null when there is
  // no running engine.
  virtual VireoDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) = 0;
};

}  // namespace vireo
