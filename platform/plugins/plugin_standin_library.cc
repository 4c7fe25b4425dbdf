// The part of one plugin library stand-in compiled per library, with
// PLUGIN_STANDIN_NAME (the plugin name, a string) and
// PLUGIN_STANDIN_REGISTER (its registration function's name) defined: the
// exported registration function.

#include "platform/plugins/plugin_registration.h"
#include "platform/plugins/plugin_standin.h"

#if !defined(PLUGIN_STANDIN_NAME) || !defined(PLUGIN_STANDIN_REGISTER)
#error "PLUGIN_STANDIN_NAME and PLUGIN_STANDIN_REGISTER must be defined"
#endif

extern "C" PLUGIN_REGISTRATION_API void PLUGIN_STANDIN_REGISTER(
    VireoDesktopPluginRegistrarRef registrar) {
  plugin_standin::RegisterStandin(PLUGIN_STANDIN_NAME, registrar);
}
