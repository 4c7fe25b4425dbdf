/*
 * Implements the plugin's host-API operations on top of the nimbus::App registry. InitializeApp
 * converts the request to AppOptions and calls App::Create, InitializeCore describes every app
 * that GetApps returns, and OptionsFromResource loads the default configuration. Each operation
 * answers through its `result` before it returns. Failure messages name the default configuration
 * location, and a failed creation is classified by which of the three required request fields are
 * empty. The three per-app requests answer success and do nothing.
 */
#include "nimbus_core_plugin/nimbus_core_plugin.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "nimbus_app/app.h"
#include "nimbus_app/app_options.h"
#include "nimbus_core_plugin/options_mapping.h"

namespace nimbus_core_windows {

namespace {

// Where the app core looks for the default configuration, for messages.
std::string DefaultConfigLocation() {
  // The error_code overload keeps a failing current_path from throwing; when it fails, the
  // directory is left out of the text.
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  std::string location =
      "\"nimbus-services-desktop.json\", then \"nimbus-services.json\", in "
      "the current directory";
  if (!error) location += " (" + directory.string() + ")";
  return location;
}

// Why App::Create made no app of `request`.
VireoError AppNotCreated(const std::string& app_name,
                         const CoreNimbusOptions& request) {
  std::string missing;
  // Fields are checked in a fixed order, so with api_key and project_id empty `missing` becomes
  // "api_key, project_id".
  for (const auto& [field, text] :
       {std::pair{"api_key", &request.api_key()},
        std::pair{"app_id", &request.app_id()},
        std::pair{"project_id", &request.project_id()}}) {
    if (!text->empty()) continue;
    if (!missing.empty()) missing += ", ";
    missing += field;
  }
  // When all three fields are present the refusal had another cause, so the generic code is used.
  if (missing.empty()) {
    return VireoError(kAppNotCreatedError,
                      "App \"" + app_name + "\" could not be created.");
  }
  return VireoError(kMissingRequiredOptionsError,
                    "App \"" + app_name +
                        "\" was not created: the request leaves " + missing +
                        " empty, and the default configuration file (" +
                        DefaultConfigLocation() + ") does not complete them.");
}

}  // namespace

void NimbusCorePlugin::RegisterWithRegistrar(
    vireo::PluginRegistrarWindows* registrar) {
  // The plugin is bound to both APIs while still owned here; the registrar takes ownership of it
  // afterwards, and the channels keep its raw pointer.
  auto plugin = std::make_unique<NimbusCorePlugin>();
  NimbusCoreHostApi::SetUp(registrar->messenger(), plugin.get());
  NimbusAppHostApi::SetUp(registrar->messenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
  nimbus::App::RegisterLibrary(kLibraryName, kLibraryVersion, nullptr);
}

void NimbusCorePlugin::InitializeApp(
    const std::string& app_name,
    const CoreNimbusOptions& initialize_app_request,
    std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) {
  // The app core takes names as C strings: a NUL would silently make this
  // a request for a different (shorter) name, possibly an existing app.
  if (app_name.find('\0') != std::string::npos) {
    result(VireoError(kInvalidAppNameError,
                      "App names cannot contain NUL characters."));
    return;
  }
  const nimbus::App* app = nimbus::App::Create(
      AppOptionsFromRequest(initialize_app_request), app_name.c_str());
  if (app == nullptr) {
    result(AppNotCreated(app_name, initialize_app_request));
    return;
  }
  result(DescribeApp(*app));
}

void NimbusCorePlugin::InitializeCore(
    std::function<void(ErrorOr<vireo::EncodableList> reply)> result) {
  const std::vector<nimbus::App*> apps = nimbus::App::GetApps();
  vireo::EncodableList described;
  // Reserving avoids reallocation; each description is wrapped as a custom encodable value before
  // it goes into the list.
  described.reserve(apps.size());
  for (const nimbus::App* app : apps) {
    described.emplace_back(vireo::CustomEncodableValue(DescribeApp(*app)));
  }
  result(std::move(described));
}

void NimbusCorePlugin::OptionsFromResource(
    std::function<void(ErrorOr<CoreNimbusOptions> reply)> result) {
  nimbus::AppOptions options;
  // A null return from LoadDefault means neither default file gave options, and `options` is then
  // not used.
  if (nimbus::AppOptions::LoadDefault(&options) == nullptr) {
    result(VireoError(kNoConfigFileError,
                      "No usable Nimbus configuration file: looked for " +
                          DefaultConfigLocation() + "."));
    return;
  }
  result(DescribeOptions(options));
}

void NimbusCorePlugin::SetAutomaticDataCollectionEnabled(
    const std::string&, bool,
    std::function<void(std::optional<VireoError> reply)> result) {
  // Answering std::nullopt is the success reply; the parameters are unnamed because they are
  // unused.
  result(std::nullopt);
}

void NimbusCorePlugin::SetAutomaticResourceManagementEnabled(
    const std::string&, bool,
    std::function<void(std::optional<VireoError> reply)> result) {
  result(std::nullopt);
}

void NimbusCorePlugin::Delete(
    const std::string&,
    std::function<void(std::optional<VireoError> reply)> result) {
  result(std::nullopt);
}

}  // namespace nimbus_core_windows
