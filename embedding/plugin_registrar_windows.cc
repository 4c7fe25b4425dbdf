#include "embedding/plugin_registrar_windows.h"

namespace vireo {

PluginRegistrarWindows::PluginRegistrarWindows(
    VireoDesktopPluginRegistrarRef registrar)
    : PluginRegistrar(registrar) {
  VireoDesktopViewRef view = VireoDesktopPluginRegistrarGetView(registrar);
  if (view != nullptr) view_ = std::make_unique<VireoView>(view);
}

PluginRegistrarWindows::~PluginRegistrarWindows() {
  // Plugins go while the view (and the base's messenger and texture
  // registrar) still exist.
  ClearPlugins();
  view_.reset();
  window_proc_delegates_.clear();
}

}  // namespace vireo
