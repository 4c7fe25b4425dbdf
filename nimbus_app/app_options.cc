// Reading AppOptions from the JSON configuration file.
#include "nimbus_app/app_options.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flatbuffers/idl.h"
#include "nimbus_app/app.h"
#include "nimbus_app/assert.h"
#include "nimbus_app/config_schema_generated.h"
#include "nimbus_app/config_schema_text.h"
#include "nimbus_app/filesystem.h"
#include "nimbus_app/log.h"

namespace nimbus {
namespace {

// Searched in this order in the default configuration directory.
constexpr const char* kDefaultConfigFiles[] = {
    "nimbus-services-desktop.json",
    "nimbus-services.json",
};

// Where LoadDefault looks; empty means the current directory. Set only
// through App::SetDefaultConfigPath, read without a lock.
std::string& DefaultConfigDirectory() {
  // Allocated once and never freed, so the text stays usable during process exit; it starts empty,
  // which makes LoadDefault look in the current directory.
  static std::string* directory = new std::string();
  return *directory;
}

// Copies a present string field into an option field; absent fields keep
// the option's value.
template <typename Setter>
void CopyIfPresent(const flatbuffers::String* value, AppOptions* options,
                   Setter setter) {
  // Called through a member pointer, so one helper serves every setter; an empty string in the
  // config is still copied and overwrites the field.
  if (value != nullptr) (options->*setter)(value->c_str());
}

// The client whose mobile_client_info names a package, or null.
const fbs::Client* ChooseClient(const fbs::NimbusServices& services) {
  // Takes the first client in file order that names a package; later clients are ignored even when
  // they hold more fields.
  const auto* clients = services.client();
  if (clients == nullptr) return nullptr;
  for (const fbs::Client* client : *clients) {
    if (client == nullptr) continue;
    const fbs::ClientInfo* info = client->client_info();
    if (info == nullptr) continue;
    const fbs::MobileClientInfo* mobile = info->mobile_client_info();
    if (mobile != nullptr && mobile->package_name() != nullptr) return client;
  }
  return nullptr;
}

// Only called with a client from ChooseClient, which guarantees that client_info and
// mobile_client_info are not null; every deeper table is checked.
void CopyClient(const fbs::Client& client, AppOptions* options) {
  const fbs::ClientInfo* info = client.client_info();
  CopyIfPresent(info->mobile_client_info()->package_name(), options,
                &AppOptions::set_package_name);
  if (const auto* keys = client.api_key()) {
    // The first key that has a current_key wins; with none, the api_key option keeps its value.
    for (const fbs::ApiKey* key : *keys) {
      if (key != nullptr && key->current_key() != nullptr) {
        options->set_api_key(key->current_key()->c_str());
        break;
      }
    }
  }
  CopyIfPresent(info->mobile_app_id(), options, &AppOptions::set_app_id);
  const fbs::Services* services = client.services();
  // A missing services, analytics_service or analytics_property ends the copy quietly and leaves
  // the tracking id as it was.
  if (services == nullptr) return;
  const fbs::AnalyticsService* analytics = services->analytics_service();
  if (analytics == nullptr) return;
  const fbs::AnalyticsProperty* property = analytics->analytics_property();
  if (property == nullptr) return;
  CopyIfPresent(property->tracking_id(), options,
                &AppOptions::set_analytics_tracking_id);
}

// Warns about every checked field that is still empty.
void WarnAboutUnsetFields(const AppOptions& options) {
  const struct {
    const char* label;
    const char* value;
  } checked[] = {
      {"Database URL", options.database_url()},
      {"Storage bucket", options.storage_bucket()},
      {"Project ID", options.project_id()},
      {"API key", options.api_key()},
      {"App ID", options.app_id()},
  };
  for (const auto& field : checked) {
    // The accessors return c_str() of a std::string, so value is never null and an unset field
    // reads as "".
    if (field.value[0] == '\0') {
      LogWarning("%s not set in the Nimbus config.", field.label);
    }
  }
}

}  // namespace

AppOptions* AppOptions::LoadFromJsonConfig(const char* config,
                                           AppOptions* options) {
  // A null config is treated as empty text, so it goes through the same parse and failure logging
  // as any other text.
  if (config == nullptr) config = "";
  flatbuffers::IDLOptions parser_options;
  // Console files carry many keys the schema leaves out.
  parser_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(parser_options);
  // The schema is parsed on every call before the configuration; a failure is logged at the assert
  // level, which ends the process with the default log callback.
  if (!parser.Parse(kConfigSchemaText)) {
    LogError("parse_schema_ok");
    LogAssert("Failed to load Nimbus resource schema: %s.",
              parser.error_.c_str());
    return nullptr;
  }
  // ParseJson accepts only a JSON object of the root type: declarations or
  // include directives in the configuration text are errors, not schema.
  if (!parser.ParseJson(config)) {
    LogError(
        "Failed to parse Nimbus config: %s. Check the config string passed "
        "to App::CreateFromJsonConfig()",
        parser.error_.c_str());
    return nullptr;
  }
  // The verifier checks the built buffer against its size before any accessor reads it; a
  // zero-size buffer is rejected first.
  flatbuffers::Verifier verifier(parser.builder_.GetBufferPointer(),
                                 parser.builder_.GetSize());
  if (parser.builder_.GetSize() == 0 ||
      !fbs::VerifyNimbusServicesBuffer(verifier)) {
    LogError(
        "Failed to parse Nimbus config: integrity check failed. Check the "
        "config string passed to App::CreateFromJsonConfig()");
    return nullptr;
  }
  const fbs::NimbusServices* services =
      fbs::GetNimbusServices(parser.builder_.GetBufferPointer());

  // Owns a record made here until success, so every early return below deletes it; a record
  // supplied by the caller stays with the caller.
  std::unique_ptr<AppOptions> created;
  if (options == nullptr) {
    created = std::make_unique<AppOptions>();
    options = created.get();
  }

  // A missing project_info or client sets failed instead of returning at once, so the unset-field
  // warnings are still logged before the null result.
  bool failed = false;
  const fbs::ProjectInfo* project = services->project_info();
  if (project == nullptr) {
    LogError("'project_info' not found in Nimbus config.");
    failed = true;
  } else {
    CopyIfPresent(project->nimbus_url(), options,
                  &AppOptions::set_database_url);
    CopyIfPresent(project->project_number(), options,
                  &AppOptions::set_messaging_sender_id);
    CopyIfPresent(project->storage_bucket(), options,
                  &AppOptions::set_storage_bucket);
    CopyIfPresent(project->project_id(), options,
                  &AppOptions::set_project_id);
    // Searched only when project_info exists, so a config without it never reports a missing
    // client.
    const fbs::Client* client = ChooseClient(*services);
    if (client == nullptr) {
      LogError(
          "'client' data (oauth client ID, API key etc.) not found in Nimbus "
          "config.");
      failed = true;
    } else {
      CopyClient(*client, options);
    }
  }

  // Runs on failure too, so a bad config logs both the error and the list of still-empty fields.
  WarnAboutUnsetFields(*options);
  if (failed) return nullptr;
  // Hands ownership to the caller; when options came from the caller, created is empty and this
  // does nothing.
  created.release();
  return options;
}

bool LoadOptionsFromFile(const char* path, AppOptions* options) {
  NIMBUS_ASSERT_RETURN(false, path != nullptr);
  // The path must be valid UTF-8 (strict, unlike Utf8ToNative's lenient
  // conversion): a path that cannot be represented is not opened at all.
  NativeString native_path;
  if (!Utf8ToNativeStrict(path, &native_path)) {
    LogError("Can't convert path '%s' to UTF-16: %s", path, "bad conversion");
    return false;
  }
  std::ifstream file(std::filesystem::path(native_path),
                     std::ios::in | std::ios::binary);
  // A missing or unreadable file returns false without a log, so LoadDefault can move on to its
  // next name.
  if (!file.is_open()) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // A failed tellg gives -1, which size < 0 catches; for example, a 512001-byte file returns false
  // without being read.
  if (!file || size < 0 || size > kMaxConfigFileSize) return false;
  file.seekg(0, std::ios::beg);
  // One extra zero byte terminates the text, because LoadFromJsonConfig takes a zero-terminated
  // string and the file bytes carry none.
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  if (!file.read(text.data(), size)) return false;
  // The caller's options are passed straight in, so a file that fails to parse may still have
  // written some fields.
  return AppOptions::LoadFromJsonConfig(text.data(), options) != nullptr;
}

AppOptions* AppOptions::LoadDefault(AppOptions* options) {
  std::unique_ptr<AppOptions> created;
  if (options == nullptr) {
    created = std::make_unique<AppOptions>();
    options = created.get();
  }
  std::string tried;
  // The first file that parses wins; the second name is tried only when the first is missing,
  // oversized or malformed.
  for (const char* name : kDefaultConfigFiles) {
    const std::string path = DefaultConfigDirectory() + name;
    if (LoadOptionsFromFile(path.c_str(), options)) {
      created.release();
      return options;
    }
    // Builds the list for the error message; with directory "cfg\" it reads
    // "cfg\nimbus-services-desktop.json, cfg\nimbus-services.json".
    if (!tried.empty()) tried += ", ";
    tried += path;
  }
  LogError("Unable to load Nimbus app options ([%s] are missing or malformed)",
           tried.c_str());
  return nullptr;
}

bool AppOptions::PopulateRequiredWithDefaults() {
  if (app_id_.empty() || api_key_.empty() || project_id_.empty()) {
    // The defaults go into a separate record, so only this record's empty required fields change
    // and the other six keep their values.
    AppOptions defaults;
    if (LoadDefault(&defaults) != nullptr) {
      if (app_id_.empty()) app_id_ = defaults.app_id_;
      if (api_key_.empty()) api_key_ = defaults.api_key_;
      if (project_id_.empty()) project_id_ = defaults.project_id_;
    } else {
      LogError(
          "Failed to load default options when attempting to populate "
          "missing fields");
    }
  }
  // Checked again after filling, since the default file may lack a field too; for example, a
  // default file with no api_key still returns false.
  if (!app_id_.empty() && !api_key_.empty() && !project_id_.empty()) {
    return true;
  }
  LogError("App ID, API key, and Project ID must be specified in App options.");
  return false;
}

void App::SetDefaultConfigPath(const char* path) {
  std::string& directory = DefaultConfigDirectory();
  directory = path != nullptr ? path : "";
  // Appends a separator only when the path lacks one: "conf" becomes "conf\", "conf/" stays as it
  // is, and null or "" keeps the current directory.
  if (!directory.empty() && directory.back() != '\\' &&
      directory.back() != '/') {
    directory += '\\';
  }
}

}  // namespace nimbus
