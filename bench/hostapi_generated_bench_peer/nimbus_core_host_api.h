// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
// NimbusCoreHostApi: the script side's calls for creating and listing
// Nimbus apps, received on three channels of a binary messenger:
//
//   dev.vireo.hostapi.nimbus_core_platform_interface.NimbusCoreHostApi.
//     initializeApp        [app_name: string, request: CoreNimbusOptions]
//     initializeCore       (message not read)
//     optionsFromResource  (message not read)
//
// SetUp binds an implementation to the channels. Each handler checks the
// arguments position by position (present, not null, right kind, before the
// next is read), calls the operation, and answers with an envelope
// (host_api_support.h): [value] on success, [code, message, details] on
// error. An argument that is null is answered with "<name>_arg unexpectedly
// null." without calling the operation; every standard exception raised by
// argument checking or by the operation is answered with its text
// ("bad variant access", "invalid vector subscript", "Bad any_cast", ...).
// Every message gets exactly one answer once the operation calls its
// result.
//
// Handlers run on the thread that delivers messages; a result may be called
// later, from any thread, exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "messaging/binary_messenger.h"
#include "messaging/encodable_value.h"
#include "bench/hostapi_generated_bench_peer/error_or.h"
#include "bench/hostapi_generated_bench_peer/messages.h"

namespace handwritten_nimbus {

class NimbusCoreHostApi {
 public:
  NimbusCoreHostApi() = default;
  virtual ~NimbusCoreHostApi() = default;
  NimbusCoreHostApi(const NimbusCoreHostApi&) = delete;
  NimbusCoreHostApi& operator=(const NimbusCoreHostApi&) = delete;

  // Each operation owns its `result` and must call it exactly once, now or
  // later.
  virtual void InitializeApp(
      const std::string& app_name,
      const CoreNimbusOptions& initialize_app_request,
      std::function<void(ErrorOr<CoreInitializeResponse> reply)> result) = 0;
  // Answers a list of values: one custom CoreInitializeResponse per app.
  virtual void InitializeCore(
      std::function<void(ErrorOr<vireo::EncodableList> reply)> result) = 0;
  virtual void OptionsFromResource(
      std::function<void(ErrorOr<CoreNimbusOptions> reply)> result) = 0;

  // Binds `api` to the three channels of `messenger`, or, with a null
  // `api`, removes their handlers (the other class's channels are left
  // alone). `api` is not owned: it must outlive its registration, or be
  // replaced by another SetUp before it goes. A non-empty
  // `message_channel_suffix` is appended to every channel name after a dot.
  static void SetUp(vireo::BinaryMessenger* messenger, NimbusCoreHostApi* api);
  static void SetUp(vireo::BinaryMessenger* messenger, NimbusCoreHostApi* api,
                    std::string_view message_channel_suffix);

  // The error envelopes: [error_message, "Error", null] and
  // [code, message, details].
  static vireo::EncodableValue WrapError(std::string_view error_message);
  static vireo::EncodableValue WrapError(const VireoError& error);
};

}  // namespace handwritten_nimbus
