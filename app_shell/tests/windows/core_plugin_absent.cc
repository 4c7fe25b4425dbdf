// The Nimbus Core plugin's registration function in a Windows build without
// FlatBuffers, which cannot build the plugin: it registers nothing, so that
// the host's twelve-plugin registration runs unchanged around it.
#include "nimbus_core_plugin/nimbus_core_plugin_c_api.h"

void NimbusCorePluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  (void)registrar;
}
