// NimbusAppHostApi: the script side's per-app requests, received on three
// channels of a binary messenger:
//
//   dev.vireo.hostapi.nimbus_core_platform_interface.NimbusAppHostApi.
//     setAutomaticDataCollectionEnabled      [app_name: string, enabled: bool]
//     setAutomaticResourceManagementEnabled  [app_name: string, enabled: bool]
//     delete                                 [app_name: string]
//
// Argument checking, envelopes and threading are those of NimbusCoreHostApi
// (nimbus_core_host_api.h); success is [null].
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "messaging/binary_messenger.h"
#include "messaging/encodable_value.h"
#include "nimbus_core_plugin/error_or.h"

namespace nimbus_core_windows {

class NimbusAppHostApi {
 public:
  NimbusAppHostApi() = default;
  virtual ~NimbusAppHostApi() = default;
  NimbusAppHostApi(const NimbusAppHostApi&) = delete;
  NimbusAppHostApi& operator=(const NimbusAppHostApi&) = delete;

  // Each operation owns its `result` and must call it exactly once, now or
  // later; no error means success.
  virtual void SetAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<VireoError> reply)> result) = 0;
  virtual void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<VireoError> reply)> result) = 0;
  virtual void Delete(
      const std::string& app_name,
      std::function<void(std::optional<VireoError> reply)> result) = 0;

  // As NimbusCoreHostApi::SetUp, for this class's three channels.
  static void SetUp(vireo::BinaryMessenger* messenger, NimbusAppHostApi* api);
  static void SetUp(vireo::BinaryMessenger* messenger, NimbusAppHostApi* api,
                    std::string_view message_channel_suffix);

  // The error envelopes: [error_message, "Error", null] and
  // [code, message, details].
  static vireo::EncodableValue WrapError(std::string_view error_message);
  static vireo::EncodableValue WrapError(const VireoError& error);
};

}  // namespace nimbus_core_windows
