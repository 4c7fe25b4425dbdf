/*
 * Turns the engine's C registrar handle into the manager's PluginRegistrarWindows and forwards it
 * to NimbusCorePlugin::RegisterWithRegistrar.
 */
#include "nimbus_core_plugin/nimbus_core_plugin_c_api.h"

#include "embedding/plugin_registrar_manager.h"
#include "nimbus_core_plugin/nimbus_core_plugin.h"

void NimbusCorePluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  nimbus_core_windows::NimbusCorePlugin::RegisterWithRegistrar(
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar));
}
