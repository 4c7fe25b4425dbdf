/*
 * Binds the three per-app channels to a NimbusAppHostApi. Each handler unpacks the message's
 * argument list inside AnswerGuarded and answers an error when a needed argument is null.
 * Otherwise it calls the matching virtual operation and turns that operation's optional error into
 * an envelope. The two flag operations share FlagHandler, delete reads only the name, and SetUp
 * registers all three through BindChannels under kAppHostApiName.
 */
#include "nimbus_core_plugin/nimbus_app_host_api.h"

#include <utility>

#include "messaging/basic_message_channel.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/host_api_support.h"

namespace nimbus_core_windows {

namespace {

using vireo::EncodableList;
using vireo::EncodableValue;
using vireo::TypedMessageHandler;
using vireo::TypedMessageReply;

constexpr char kAppHostApiName[] = "NimbusAppHostApi";

// The shared shape of the three operations: a name, for two of them a
// flag, and a result that carries an optional error.
using VoidResult = std::function<void(std::optional<VireoError> reply)>;

// The lambda captures `reply` by value, so the result stays callable after the handler returns; an
// error becomes [code, message, details] and no error becomes [null].
VoidResult VoidResultFor(const SingleReply& reply) {
  return [reply](std::optional<VireoError> error) {
    reply(error ? ErrorEnvelope(*error) : VoidSuccessEnvelope());
  };
}

// Reads the app name at position 0, answering a null one; returns null when
// it has answered.
const std::string* AppNameArgument(const EncodableList& args,
                                   const SingleReply& reply) {
  // The returned pointer points into `args`, so it is valid only while the message is; a non-null
  // argument is read with Get<std::string>.
  const EncodableValue& app_name_arg = ArgumentAt(args, 0);
  if (app_name_arg.IsNull()) {
    reply(ErrorEnvelope("app_name_arg unexpectedly null."));
    return nullptr;
  }
  return &app_name_arg.Get<std::string>();
}

using FlagOperation = void (NimbusAppHostApi::*)(const std::string&, bool,
                                                 VoidResult);

// A pointer to member lets one handler body serve both flag operations; `api` is captured as a raw
// pointer and must outlive the channel bindings.
TypedMessageHandler<> FlagHandler(NimbusAppHostApi* api,
                                  FlagOperation operation) {
  return [api, operation](const EncodableValue& message,
                          const TypedMessageReply<>& channel_reply) {
    AnswerGuarded(channel_reply, [&](const SingleReply& reply) {
      const auto& args = message.Get<EncodableList>();
      const std::string* app_name = AppNameArgument(args, reply);
      if (app_name == nullptr) return;
      // The flag is checked only after the name, so a message with both positions null is answered
      // with the name error alone.
      const EncodableValue& enabled_arg = ArgumentAt(args, 1);
      if (enabled_arg.IsNull()) {
        reply(ErrorEnvelope("enabled_arg unexpectedly null."));
        return;
      }
      const bool enabled = enabled_arg.Get<bool>();
      (api->*operation)(*app_name, enabled, VoidResultFor(reply));
    });
  };
}

TypedMessageHandler<> SetDataCollectionHandler(NimbusAppHostApi* api) {
  return FlagHandler(api, &NimbusAppHostApi::SetAutomaticDataCollectionEnabled);
}

TypedMessageHandler<> SetResourceManagementHandler(NimbusAppHostApi* api) {
  return FlagHandler(api,
                     &NimbusAppHostApi::SetAutomaticResourceManagementEnabled);
}

// Delete takes no flag, so it reads only position 0 and cannot share FlagHandler.
TypedMessageHandler<> DeleteHandler(NimbusAppHostApi* api) {
  return [api](const EncodableValue& message,
               const TypedMessageReply<>& channel_reply) {
    AnswerGuarded(channel_reply, [&](const SingleReply& reply) {
      const auto& args = message.Get<EncodableList>();
      const std::string* app_name = AppNameArgument(args, reply);
      if (app_name == nullptr) return;
      api->Delete(*app_name, VoidResultFor(reply));
    });
  };
}

}  // namespace

void NimbusAppHostApi::SetUp(vireo::BinaryMessenger* messenger,
                             NimbusAppHostApi* api) {
  // An empty suffix gives the channel names without a suffix part.
  SetUp(messenger, api, "");
}

void NimbusAppHostApi::SetUp(vireo::BinaryMessenger* messenger,
                             NimbusAppHostApi* api,
                             std::string_view message_channel_suffix) {
  // Each binding pairs the method word of a channel name with the factory that builds its handler
  // for `api`.
  static constexpr ChannelBinding<NimbusAppHostApi> kBindings[] = {
      {"setAutomaticDataCollectionEnabled", &SetDataCollectionHandler},
      {"setAutomaticResourceManagementEnabled", &SetResourceManagementHandler},
      {"delete", &DeleteHandler},
  };
  BindChannels(messenger, api, kAppHostApiName, message_channel_suffix, kBindings);
}

// The same envelopes as ErrorEnvelope, for callers outside this file.
EncodableValue NimbusAppHostApi::WrapError(std::string_view error_message) {
  return ErrorEnvelope(error_message);
}

EncodableValue NimbusAppHostApi::WrapError(const VireoError& error) {
  return ErrorEnvelope(error);
}

}  // namespace nimbus_core_windows
