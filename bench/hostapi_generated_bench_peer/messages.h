// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
// The Nimbus Core plugin's message classes: the options of one Nimbus app
// (CoreNimbusOptions) and the description of one initialized app
// (CoreInitializeResponse), as the script side sends and expects them.
//
// On the wire both travel as custom values of the plugin codec
// (host_api_codec_serializer.h), each as a positional list whose positions,
// kinds and length are the contract with the script side:
//
//   CoreNimbusOptions, 14 positions:
//     0 api_key  1 app_id  2 messaging_sender_id  3 project_id   (strings)
//     4 unmapped_4  5 database_url  6 storage_bucket  7 unmapped_7
//     8 tracking_id  9..13 unmapped_9 .. unmapped_13   (string or null)
//   CoreInitializeResponse, 4 positions:
//     0 name (string)  1 options (custom CoreNimbusOptions)
//     2 optional_flag (bool or null)  3 extra_map (map)
//
// The unmapped fields belong to the script side: they are kept when a
// message is decoded and written back when one is encoded, and nothing
// native reads them.
//
// Plain values: copy them freely, share them between threads read-only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "messaging/encodable_value.h"

namespace handwritten_nimbus {

class CoreNimbusOptions {
 public:
  // How many positions the list form has.
  static constexpr std::size_t kListSize = 14;

  // The four always-present strings; every nullable field absent.
  CoreNimbusOptions(std::string_view api_key, std::string_view app_id,
                    std::string_view messaging_sender_id,
                    std::string_view project_id);

  const std::string& api_key() const { return api_key_; }
  void set_api_key(std::string_view value) { api_key_ = value; }
  const std::string& app_id() const { return app_id_; }
  void set_app_id(std::string_view value) { app_id_ = value; }
  const std::string& messaging_sender_id() const {
    return messaging_sender_id_;
  }
  void set_messaging_sender_id(std::string_view value) {
    messaging_sender_id_ = value;
  }
  const std::string& project_id() const { return project_id_; }
  void set_project_id(std::string_view value) { project_id_ = value; }

  // Nullable fields: the getter yields the text or null (absent). The
  // setter taking a text makes the field present (an empty text included);
  // the one taking a pointer makes it absent when the pointer is null.
  const std::string* unmapped_4() const { return Get(unmapped_4_); }
  void set_unmapped_4(std::string_view value) { unmapped_4_ = value; }
  void set_unmapped_4(const std::string_view* value) {
    Set(unmapped_4_, value);
  }

  const std::string* database_url() const { return Get(database_url_); }
  void set_database_url(std::string_view value) { database_url_ = value; }
  void set_database_url(const std::string_view* value) {
    Set(database_url_, value);
  }

  const std::string* storage_bucket() const { return Get(storage_bucket_); }
  void set_storage_bucket(std::string_view value) { storage_bucket_ = value; }
  void set_storage_bucket(const std::string_view* value) {
    Set(storage_bucket_, value);
  }

  const std::string* unmapped_7() const { return Get(unmapped_7_); }
  void set_unmapped_7(std::string_view value) { unmapped_7_ = value; }
  void set_unmapped_7(const std::string_view* value) {
    Set(unmapped_7_, value);
  }

  const std::string* tracking_id() const { return Get(tracking_id_); }
  void set_tracking_id(std::string_view value) { tracking_id_ = value; }
  void set_tracking_id(const std::string_view* value) {
    Set(tracking_id_, value);
  }

  const std::string* unmapped_9() const { return Get(unmapped_9_); }
  void set_unmapped_9(std::string_view value) { unmapped_9_ = value; }
  void set_unmapped_9(const std::string_view* value) {
    Set(unmapped_9_, value);
  }

  const std::string* unmapped_10() const { return Get(unmapped_10_); }
  void set_unmapped_10(std::string_view value) { unmapped_10_ = value; }
  void set_unmapped_10(const std::string_view* value) {
    Set(unmapped_10_, value);
  }

  const std::string* unmapped_11() const { return Get(unmapped_11_); }
  void set_unmapped_11(std::string_view value) { unmapped_11_ = value; }
  void set_unmapped_11(const std::string_view* value) {
    Set(unmapped_11_, value);
  }

  const std::string* unmapped_12() const { return Get(unmapped_12_); }
  void set_unmapped_12(std::string_view value) { unmapped_12_ = value; }
  void set_unmapped_12(const std::string_view* value) {
    Set(unmapped_12_, value);
  }

  const std::string* unmapped_13() const { return Get(unmapped_13_); }
  void set_unmapped_13(std::string_view value) { unmapped_13_ = value; }
  void set_unmapped_13(const std::string_view* value) {
    Set(unmapped_13_, value);
  }

  // The 14-position list form: strings, and null for absent fields.
  vireo::EncodableList ToEncodableList() const;

  // Reads the list form. Positions 0-3 must hold strings (all four are
  // tested before anything is copied), positions 4-13 a string or null;
  // positions past 13 are ignored. Throws vireo::BadValueAccess ("bad
  // variant access") for an element of the wrong kind or a list shorter
  // than 14.
  static CoreNimbusOptions FromEncodableList(const vireo::EncodableList& list);

 private:
  static const std::string* Get(const std::optional<std::string>& field) {
    return field ? &*field : nullptr;
  }
  static void Set(std::optional<std::string>& field,
                  const std::string_view* value) {
    if (value == nullptr) {
      field.reset();
    } else {
      field = std::string(*value);
    }
  }

  std::string api_key_;
  std::string app_id_;
  std::string messaging_sender_id_;
  std::string project_id_;
  std::optional<std::string> unmapped_4_;
  std::optional<std::string> database_url_;
  std::optional<std::string> storage_bucket_;
  std::optional<std::string> unmapped_7_;
  std::optional<std::string> tracking_id_;
  std::optional<std::string> unmapped_9_;
  std::optional<std::string> unmapped_10_;
  std::optional<std::string> unmapped_11_;
  std::optional<std::string> unmapped_12_;
  std::optional<std::string> unmapped_13_;
};

class CoreInitializeResponse {
 public:
  // How many positions the list form has.
  static constexpr std::size_t kListSize = 4;

  // `optional_flag` absent.
  CoreInitializeResponse(std::string_view name,
                         const CoreNimbusOptions& options,
                         const vireo::EncodableMap& extra_map);

  // The response owns its options: a copy copies them too. A moved-from
  // response may only be assigned to or destroyed.
  CoreInitializeResponse(const CoreInitializeResponse& other);
  CoreInitializeResponse& operator=(const CoreInitializeResponse& other);
  CoreInitializeResponse(CoreInitializeResponse&&) = default;
  CoreInitializeResponse& operator=(CoreInitializeResponse&&) = default;

  const std::string& name() const { return name_; }
  void set_name(std::string_view value) { name_ = value; }

  const CoreNimbusOptions& options() const { return *options_; }
  void set_options(const CoreNimbusOptions& value) {
    options_ = std::make_unique<CoreNimbusOptions>(value);
  }

  const bool* optional_flag() const {
    return optional_flag_ ? &*optional_flag_ : nullptr;
  }
  void set_optional_flag(bool value) { optional_flag_ = value; }
  void set_optional_flag(const bool* value) {
    if (value == nullptr) {
      optional_flag_.reset();
    } else {
      optional_flag_ = *value;
    }
  }

  const vireo::EncodableMap& extra_map() const { return extra_map_; }
  void set_extra_map(const vireo::EncodableMap& value) { extra_map_ = value; }

  // The 4-position list form; the options travel as a custom value holding
  // a copy of them.
  vireo::EncodableList ToEncodableList() const;

  // Reads the list form, testing position 3 (a map), then position 1 (a
  // custom value holding CoreNimbusOptions), then position 0 (a string),
  // then position 2 (a bool or null). Throws vireo::BadValueAccess ("bad
  // variant access") for an element of the wrong kind or a list shorter
  // than 4, and vireo::BadCustomCast ("Bad any_cast") when position 1 holds
  // another class.
  static CoreInitializeResponse FromEncodableList(
      const vireo::EncodableList& list);

 private:
  std::string name_;
  std::unique_ptr<CoreNimbusOptions> options_;  // never null
  std::optional<bool> optional_flag_;
  vireo::EncodableMap extra_map_;
};

}  // namespace handwritten_nimbus
