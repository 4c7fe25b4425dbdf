// AppOptions: the nine option texts an app is configured with, and the
// reader of the JSON configuration file issued by the Nimbus console.
//
// The configuration text is read against the configuration schema, which is
// carried inside the program as schema text and parsed anew on every call;
// keys the schema does not declare are skipped. Missing required options of
// a caller-supplied record can be completed from the default configuration
// file ("nimbus-services-desktop.json", else "nimbus-services.json", in the
// default configuration directory, see App::SetDefaultConfigPath).
//
// Every failure is logged and signalled by a null or false result; nothing
// is thrown. None of these operations lock: records are not shared between
// threads by this module, and the default configuration directory is a
// plain process-wide text (set it before apps are created).
#pragma once

#include <string>

namespace nimbus {

class AppOptions {
 public:
  // All nine fields empty.
  AppOptions() = default;
  AppOptions(const AppOptions&) = default;
  AppOptions& operator=(const AppOptions&) = default;

  // Read accessors: the field's text, empty when unset. The pointer stays
  // valid until the field is next written or the record is destroyed.
  const char* package_name() const { return package_name_.c_str(); }
  const char* api_key() const { return api_key_.c_str(); }
  const char* app_id() const { return app_id_.c_str(); }
  const char* client_id() const { return client_id_.c_str(); }
  const char* database_url() const { return database_url_.c_str(); }
  const char* analytics_tracking_id() const {
    return analytics_tracking_id_.c_str();
  }
  const char* messaging_sender_id() const {
    return messaging_sender_id_.c_str();
  }
  const char* storage_bucket() const { return storage_bucket_.c_str(); }
  const char* project_id() const { return project_id_.c_str(); }

  // Writers: copy `value` into the field; null clears it.
  void set_package_name(const char* value) { Assign(package_name_, value); }
  void set_api_key(const char* value) { Assign(api_key_, value); }
  void set_app_id(const char* value) { Assign(app_id_, value); }
  void set_client_id(const char* value) { Assign(client_id_, value); }
  void set_database_url(const char* value) { Assign(database_url_, value); }
  void set_analytics_tracking_id(const char* value) {
    Assign(analytics_tracking_id_, value);
  }
  void set_messaging_sender_id(const char* value) {
    Assign(messaging_sender_id_, value);
  }
  void set_storage_bucket(const char* value) {
    Assign(storage_bucket_, value);
  }
  void set_project_id(const char* value) { Assign(project_id_, value); }

  // Reads the zero-terminated JSON configuration `config` into `options`,
  // or into a new record when `options` is null. Fields the configuration
  // does not hold keep their values. On success returns the record (a new
  // one is owned by the caller); on failure logs why and returns null (a
  // record created here is deleted; a given record may have been partly
  // written).
  static AppOptions* LoadFromJsonConfig(const char* config,
                                        AppOptions* options = nullptr);

  // Loads the first default configuration file that can be read and parsed
  // into `options` (or a new record when null); ownership as for
  // LoadFromJsonConfig. Logs "Unable to load Nimbus app options (...)" and
  // returns null when neither file is usable.
  static AppOptions* LoadDefault(AppOptions* options = nullptr);

  // Completes empty app_id, api_key and project_id from the default
  // configuration file (touching no file when all three are set). Returns
  // true when all three are non-empty afterwards; logs and returns false
  // otherwise.
  bool PopulateRequiredWithDefaults();

 private:
  static void Assign(std::string& field, const char* value) {
    if (value == nullptr) {
      field.clear();
    } else {
      field = value;
    }
  }

  std::string package_name_;
  std::string api_key_;
  std::string app_id_;
  std::string client_id_;
  std::string database_url_;
  std::string analytics_tracking_id_;
  std::string messaging_sender_id_;
  std::string storage_bucket_;
  std::string project_id_;
};

// Reads the configuration file at the UTF-8 `path` (at most 512000 bytes)
// into `options` with AppOptions::LoadFromJsonConfig. Returns true when it
// parsed. A path that is not valid UTF-8 is logged; a missing, unreadable
// or oversized file is not.
// REQUIRES: `path` and `options` are not null.
bool LoadOptionsFromFile(const char* path, AppOptions* options);

// The largest configuration file that is read, in bytes.
inline constexpr long kMaxConfigFileSize = 512000;

}  // namespace nimbus
