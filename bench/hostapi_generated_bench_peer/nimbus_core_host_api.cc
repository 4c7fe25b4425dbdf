// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
#include "bench/hostapi_generated_bench_peer/nimbus_core_host_api.h"

#include <utility>

#include "messaging/basic_message_channel.h"
#include "bench/hostapi_generated_bench_peer/host_api_codec_serializer.h"
#include "bench/hostapi_generated_bench_peer/host_api_support.h"

namespace handwritten_nimbus {

namespace {

using vireo::CustomEncodableValue;
using vireo::EncodableList;
using vireo::EncodableValue;
using vireo::TypedMessageHandler;
using vireo::TypedMessageReply;

constexpr char kCoreHostApiName[] = "NimbusCoreHostApi";

TypedMessageHandler<> InitializeAppHandler(NimbusCoreHostApi* api) {
  return [api](const EncodableValue& message,
               const TypedMessageReply<>& channel_reply) {
    AnswerGuarded(channel_reply, [&](const SingleReply& reply) {
      // Arguments are read in order: argument 0 is checked and converted before argument 1 is
      // looked at, so a null app name is reported even when the request is also bad.
      const auto& args = message.Get<EncodableList>();
      const EncodableValue& app_name_arg = ArgumentAt(args, 0);
      // A null argument is answered at once with an error envelope, and InitializeApp is never
      // called for this message.
      if (app_name_arg.IsNull()) {
        reply(ErrorEnvelope("app_name_arg unexpectedly null."));
        return;
      }
      const auto& app_name = app_name_arg.Get<std::string>();
      const EncodableValue& request_arg = ArgumentAt(args, 1);
      if (request_arg.IsNull()) {
        reply(ErrorEnvelope("initialize_app_request_arg unexpectedly null."));
        return;
      }
      // The request arrives boxed as a custom value that holds CoreNimbusOptions, so it is
      // unwrapped twice.
      const auto& request =
          request_arg.Get<CustomEncodableValue>().Get<CoreNimbusOptions>();
      // The result lambda holds its own copy of reply, so the answer can still be sent if
      // InitializeApp calls it later, after this handler has returned.
      api->InitializeApp(
          app_name, request, [reply](ErrorOr<CoreInitializeResponse> output) {
            if (output.has_error()) {
              reply(ErrorEnvelope(output.error()));
              return;
            }
            // The value is moved out of output and boxed as a custom value, because
            // CoreInitializeResponse is one of the custom types.
            reply(SuccessEnvelope(
                CustomEncodableValue(std::move(output).TakeValue())));
          });
    });
  };
}

// The incoming message is ignored, since InitializeCore takes no arguments.
TypedMessageHandler<> InitializeCoreHandler(NimbusCoreHostApi* api) {
  return [api](const EncodableValue&,
               const TypedMessageReply<>& channel_reply) {
    AnswerGuarded(channel_reply, [&](const SingleReply& reply) {
      api->InitializeCore([reply](ErrorOr<EncodableList> output) {
        if (output.has_error()) {
          reply(ErrorEnvelope(output.error()));
          return;
        }
        // The list is answered as a plain EncodableValue rather than a custom value, unlike the
        // other two results.
        reply(SuccessEnvelope(EncodableValue(std::move(output).TakeValue())));
      });
    });
  };
}

TypedMessageHandler<> OptionsFromResourceHandler(NimbusCoreHostApi* api) {
  return
      [api](const EncodableValue&, const TypedMessageReply<>& channel_reply) {
        AnswerGuarded(channel_reply, [&](const SingleReply& reply) {
          api->OptionsFromResource([reply](ErrorOr<CoreNimbusOptions> output) {
            if (output.has_error()) {
              reply(ErrorEnvelope(output.error()));
              return;
            }
            reply(SuccessEnvelope(
                CustomEncodableValue(std::move(output).TakeValue())));
          });
        });
      };
}

}  // namespace

void NimbusCoreHostApi::SetUp(vireo::BinaryMessenger* messenger,
                              NimbusCoreHostApi* api) {
  // An empty suffix leaves the channel names without any suffix.
  SetUp(messenger, api, "");
}

void NimbusCoreHostApi::SetUp(vireo::BinaryMessenger* messenger,
                              NimbusCoreHostApi* api,
                              std::string_view message_channel_suffix) {
  // The table is static so it lives for the whole program; each method name here joins
  // kCoreHostApiName and the suffix to name one channel.
  static constexpr ChannelBinding<NimbusCoreHostApi> kBindings[] = {
      {"initializeApp", &InitializeAppHandler},
      {"initializeCore", &InitializeCoreHandler},
      {"optionsFromResource", &OptionsFromResourceHandler},
  };
  // Each handler factory is given the raw api pointer, so api must still be alive whenever a
  // message arrives.
  BindChannels(messenger, api, kCoreHostApiName, message_channel_suffix, kBindings);
}

// Both overloads only forward to the shared envelope builders, so these answers match what the
// handlers send.
EncodableValue NimbusCoreHostApi::WrapError(std::string_view error_message) {
  return ErrorEnvelope(error_message);
}

EncodableValue NimbusCoreHostApi::WrapError(const VireoError& error) {
  return ErrorEnvelope(error);
}

}  // namespace handwritten_nimbus
