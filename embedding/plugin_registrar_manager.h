// PluginRegistrarManager: the process's one owner of registrar wrappers.
// Keeps exactly one PluginRegistrarWindows per engine registrar handle and
// drops it (with its plugins, messenger and texture registrar) when the
// engine destroys the handle at shutdown.
//
// GetInstance is safe under concurrent first use; the rest runs on the
// window thread, where plugins are registered and registrars destroyed.
#pragma once

#include <map>
#include <memory>

#include "embedding/plugin_registrar.h"
#include "embedding/plugin_registrar_windows.h"
#include "embedding/vireo_desktop_api.h"

namespace vireo {

class PluginRegistrarManager {
 public:
  // Made on first use, never destroyed.
  static PluginRegistrarManager* GetInstance();

  PluginRegistrarManager(const PluginRegistrarManager&) = delete;
  PluginRegistrarManager& operator=(const PluginRegistrarManager&) = delete;

  // The wrapper for `registrar`, made on first request. Every call
  // (re)installs the engine's destruction handler for the handle.
  PluginRegistrarWindows* GetRegistrar(VireoDesktopPluginRegistrarRef registrar);

  // How many wrappers exist (for diagnostics and tests).
  std::size_t size() const { return registrars_.size(); }

 private:
  PluginRegistrarManager() = default;

  // The engine's destruction handler: drops the handle's wrapper, if any.
  static void OnRegistrarDestroyed(VireoDesktopPluginRegistrarRef registrar);

  std::map<VireoDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>>
      registrars_;
};

}  // namespace vireo
