// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
// What the two host API classes share: the envelopes every answer travels
// in, the checked access to positional arguments, and the one-answer guard
// around a channel's reply.
//
// Envelopes (lists of values):
//   success without value  [null]
//   success with value     [value]
//   error                  [code, message, details]; a plain error text
//                          becomes [text, "Error", null]
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "messaging/basic_message_channel.h"
#include "messaging/encodable_value.h"
#include "bench/hostapi_generated_bench_peer/error_or.h"
#include "bench/hostapi_generated_bench_peer/host_api_codec_serializer.h"

namespace handwritten_nimbus {

// Common prefix of the six channel names; the class name, a dot and the
// operation's channel word follow.
inline constexpr char kChannelPrefix[] =
    "dev.vireo.hostapi.nimbus_core_platform_interface.";

// Raised when an argument position lies past the end of the message's
// list. Its text is the one the script side is promised for that case,
// whatever the standard library would print.
class InvalidVectorSubscript : public std::out_of_range {
 public:
  InvalidVectorSubscript() : std::out_of_range("invalid vector subscript") {}
};

// The argument at `index`. Throws InvalidVectorSubscript when the list is
// too short.
inline const vireo::EncodableValue& ArgumentAt(const vireo::EncodableList& args,
                                               std::size_t index) {
  if (index >= args.size()) throw InvalidVectorSubscript();
  return args[index];
}

vireo::EncodableValue ErrorEnvelope(std::string_view error_text);
vireo::EncodableValue ErrorEnvelope(const VireoError& error);
// [null].
vireo::EncodableValue VoidSuccessEnvelope();
// [value].
vireo::EncodableValue SuccessEnvelope(vireo::EncodableValue value);

// "<prefix><class_name>.<word>", then "." and the suffix when the suffix is
// not empty.
std::string ChannelName(std::string_view class_name, std::string_view word,
                        std::string_view suffix);

// One channel of a host API class: its word and the handler it gets for an
// implementation.
template <typename Api>
struct ChannelBinding {
  const char* word;
  vireo::TypedMessageHandler<> (*make_handler)(Api* api);
};

// Sets (for a non-null `api`) or clears (for null) the handlers of a
// class's channels on `messenger`, in the order given, with the plugin
// codec. The channel objects end here; the registrations stay.
template <typename Api, std::size_t N>
void BindChannels(vireo::BinaryMessenger* messenger, Api* api,
                  std::string_view class_name, std::string_view suffix,
                  const ChannelBinding<Api> (&bindings)[N]) {
  for (const ChannelBinding<Api>& binding : bindings) {
    vireo::BasicMessageChannel<> channel(
        messenger, ChannelName(class_name, binding.word, suffix),
        &PluginCodec());
    channel.SetMessageHandler(api != nullptr ? binding.make_handler(api)
                                             : nullptr);
  }
}

// The reply of one incoming message, answered at most once. The handler
// answers an exception with an error envelope; this keeps it from answering
// a second time when the operation had already called its result before
// the exception, and keeps a late result from answering after the error.
// Copies share the one answer; any thread may answer.
class SingleReply {
 public:
  explicit SingleReply(vireo::TypedMessageReply<> reply)
      : reply_(std::move(reply)),
        answered_(std::make_shared<std::atomic<bool>>(false)) {}

  // Sends `envelope` unless this message was answered already.
  void operator()(const vireo::EncodableValue& envelope) const {
    if (answered_->exchange(true)) return;
    reply_(envelope);
  }

 private:
  vireo::TypedMessageReply<> reply_;
  std::shared_ptr<std::atomic<bool>> answered_;
};

// Runs `body` (a callable taking a const SingleReply&) with the message's
// one-answer reply. A standard exception it raises is answered with its
// text, any other with "Unknown error": nothing escapes into the messenger,
// which runs inside the engine's C callback.
template <typename Body>
void AnswerGuarded(const vireo::TypedMessageReply<>& channel_reply,
                   Body&& body) {
  SingleReply reply(channel_reply);
  try {
    body(reply);
  } catch (const std::exception& exception) {
    reply(ErrorEnvelope(exception.what()));
  } catch (...) {
    reply(ErrorEnvelope("Unknown error"));
  }
}

}  // namespace handwritten_nimbus
