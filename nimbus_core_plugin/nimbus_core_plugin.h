// NimbusCorePlugin: the Nimbus Core plugin compiled into the host. It
// implements both host APIs on top of the Nimbus app registry: it creates
// named apps from the options the script side sends and describes every
// existing app. It keeps no state of its own; every answer is computed from
// the registry at the moment of the call, and every operation answers
// before it returns.
//
// The plugin never deletes the apps it creates: they belong to the app
// registry and outlive the plugin. The data-collection, resource-management
// and delete requests are accepted and answered, and change nothing.
//
// Everything runs on the thread on which the engine delivers messages.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "embedding/plugin.h"
#include "embedding/plugin_registrar_windows.h"
#include "nimbus_core_plugin/error_or.h"
#include "nimbus_core_plugin/messages.h"
#include "nimbus_core_plugin/nimbus_app_host_api.h"
#include "nimbus_core_plugin/nimbus_core_host_api.h"

namespace nimbus_core_windows {

// What the plugin registers for the user agent.
inline constexpr char kLibraryName[] = "vireo-nimbus-core";
inline constexpr char kLibraryVersion[] = "3.15.2";

// Error codes of the plugin's own failures (the message says more).
// initializeApp: the app name holds a NUL character, which the app core's
// names cannot carry.
inline constexpr char kInvalidAppNameError[] = "invalid-app-name";
// initializeApp: required options are missing and the default configuration
// file does not complete them.
inline constexpr char kMissingRequiredOptionsError[] =
    "missing-required-options";
// initializeApp: the app core refused the app for another reason.
inline constexpr char kAppNotCreatedError[] = "app-not-created";
// optionsFromResource: neither default configuration file is usable.
inline constexpr char kNoConfigFileError[] = "no-config-file";

class NimbusCorePlugin : public vireo::Plugin,
                         public NimbusCoreHostApi,
                         public NimbusAppHostApi {
 public:
  // Creates a plugin, binds it to the six channels of the registrar's
  // messenger, hands it to the registrar (which owns it from then on) and
  // registers kLibraryName at kLibraryVersion with the app core.
  static void RegisterWithRegistrar(vireo::PluginRegistrarWindows* registrar);

  NimbusCorePlugin() = default;
  ~NimbusCorePlugin() override = default;

  // Creates the app `app_name` from `initialize_app_request`, or finds the
  // existing app of that name (whose options stay as they were), and
  // answers its description. When no app can be created the answer is an
  // error: kMissingRequiredOptionsError naming the missing fields,
  // kAppNotCreatedError, or kInvalidAppNameError.
  void InitializeApp(const std::string& app_name,
                     const CoreNimbusOptions& initialize_app_request,
                     std::function<void(ErrorOr<CoreInitializeResponse> reply)>
                         result) override;

  // Answers the description of every app: the others by name, the default
  // app ("__NIMAPP_DEFAULT") last; an empty list when there is none.
  void InitializeCore(
      std::function<void(ErrorOr<vireo::EncodableList> reply)> result) override;

  // Answers the options of the default configuration file
  // ("nimbus-services-desktop.json", else "nimbus-services.json", in the
  // current directory), described as for an app; kNoConfigFileError, naming
  // the files and the directory, when neither is usable.
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreNimbusOptions> reply)> result) override;

  // No effect; answer success for any name and flag.
  void SetAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<VireoError> reply)> result) override;
  void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<VireoError> reply)> result) override;
  void Delete(
      const std::string& app_name,
      std::function<void(std::optional<VireoError> reply)> result) override;
};

}  // namespace nimbus_core_windows
