#include "embedding/plugin_registrar_manager.h"

#include <utility>

namespace vireo {

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager* const instance = new PluginRegistrarManager();
  return instance;
}

PluginRegistrarWindows* PluginRegistrarManager::GetRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  auto wrapper = std::make_unique<PluginRegistrarWindows>(registrar);
  // An existing wrapper wins; the new one is dropped here.
  auto [entry, inserted] = registrars_.try_emplace(registrar, std::move(wrapper));
  (void)inserted;
  VireoDesktopPluginRegistrarSetDestructionHandler(
      registrar, &PluginRegistrarManager::OnRegistrarDestroyed);
  return static_cast<PluginRegistrarWindows*>(entry->second.get());
}

void PluginRegistrarManager::OnRegistrarDestroyed(
    VireoDesktopPluginRegistrarRef registrar) {
  auto& registrars = GetInstance()->registrars_;
  auto node = registrars.extract(registrar);
  // `node` (the wrapper and all it owns) is destroyed here, after it has
  // left the map, so a plugin's destructor sees a consistent manager.
}

}  // namespace vireo
