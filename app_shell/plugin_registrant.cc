/*
 * Connects every plugin the app links to a starting engine: a fixed table pairs each plugin name
 * with its registration function, and RegisterPlugins walks that table in order, asking the
 * registry for the registrar of each name and passing it to that plugin's function. Plugins from
 * libraries are declared here with PLUGIN_LIBRARY_IMPORT, which is dllimport on Windows and
 * nothing elsewhere; the Nimbus Core plugin's function comes from its own header.
 */
#include "app_shell/plugin_registrant.h"

#include "embedding/vireo_desktop_api.h"
#include "nimbus_core_plugin/nimbus_core_plugin_c_api.h"

// The registration functions of the plugin libraries. They are load-time
// imports: the process does not start when a library is missing.
#ifdef _WIN32
#define PLUGIN_LIBRARY_IMPORT __declspec(dllimport)
#else
#define PLUGIN_LIBRARY_IMPORT
#endif

extern "C" {
// Declared extern "C" so the names are unmangled and match the C functions the plugins provide.
PLUGIN_LIBRARY_IMPORT void FileSelectorWindowsRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void GalPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void GeolocatorWindowsRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void PermissionHandlerWindowsPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void PrintingPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void
ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void UrlLauncherWindowsRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void
VireoInappwebviewWindowsPluginCApiRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void WebviewWindowsPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
PLUGIN_LIBRARY_IMPORT void WindowManagerPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
}

void RegisterPlugins(vireo::PluginRegistry* registry) {
  // The name is the key the registry hands a registrar out for; the function pointer takes that
  // registrar.
  struct Registration {
    const char* plugin_name;
    void (*register_with_registrar)(VireoDesktopPluginRegistrarRef);
  };
  // Alphabetical by plugin name.
  static const Registration kPlugins[] = {
      {"FileSelectorWindows", &FileSelectorWindowsRegisterWithRegistrar},
      {"GalPluginCApi", &GalPluginCApiRegisterWithRegistrar},
      {"GeolocatorWindows", &GeolocatorWindowsRegisterWithRegistrar},
      {"NimbusCorePluginCApi", &NimbusCorePluginCApiRegisterWithRegistrar},
      {"PermissionHandlerWindowsPlugin",
       &PermissionHandlerWindowsPluginRegisterWithRegistrar},
      {"PrintingPlugin", &PrintingPluginRegisterWithRegistrar},
      {"ScreenRetrieverWindowsPluginCApi",
       &ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar},
      {"SharePlusWindowsPluginCApi",
       &SharePlusWindowsPluginCApiRegisterWithRegistrar},
      {"UrlLauncherWindows", &UrlLauncherWindowsRegisterWithRegistrar},
      {"VireoInappwebviewWindowsPluginCApi",
       &VireoInappwebviewWindowsPluginCApiRegisterWithRegistrar},
      {"WebviewWindowsPlugin", &WebviewWindowsPluginRegisterWithRegistrar},
      {"WindowManagerPlugin", &WindowManagerPluginRegisterWithRegistrar},
  };
  // Plugins register one at a time in table order, each getting its registrar just before its own
  // function runs, so the registry's log lists them alphabetically.
  for (const Registration& plugin : kPlugins) {
    // The handle the registry returns for this name goes straight to the plugin.
    plugin.register_with_registrar(
        registry->GetRegistrarForPlugin(plugin.plugin_name));
  }
}
