// What the generated host API and script API classes are built on: the
// result types of their operations (VireoError, ErrorOr), the envelopes
// every answer travels in, the checked access to positional arguments, the
// one-answer guard around a channel's reply, and the decoding of an answer
// that comes back from the script side.
//
// Envelopes (lists of values):
//   success without value  [null]
//   success with value     [value]
//   error                  [code, message, details]; a plain error text
//                          becomes [text, "Error", null]
//
// Channel names: "dev.vireo.hostapi.<package>.<Api>.<method>", then "." and
// a suffix when one is given.
//
// Everything here is a plain value or a stateless function; SingleReply
// may be answered from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "messaging/basic_message_channel.h"
#include "messaging/binary_messenger.h"
#include "messaging/encodable_value.h"
#include "messaging/message_codec.h"

namespace vireo {

// An error the script side receives (or sends) as (code, message, details).
class VireoError {
 public:
  explicit VireoError(std::string_view code, std::string_view message = {},
                      EncodableValue details = {})
      : code_(code), message_(message), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  EncodableValue details_;
};

// Either a result value or a VireoError.
template <typename T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : held_(std::in_place_index<0>, value) {}
  ErrorOr(T&& value) : held_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(const VireoError& error) : held_(std::in_place_index<1>, error) {}
  ErrorOr(VireoError&& error)
      : held_(std::in_place_index<1>, std::move(error)) {}

  bool has_error() const { return held_.index() == 1; }

  // REQUIRES: !has_error().
  const T& value() const { return *std::get_if<0>(&held_); }
  // REQUIRES: has_error().
  const VireoError& error() const { return *std::get_if<1>(&held_); }

  // Moves the value out; the ErrorOr keeps a moved-from value.
  // REQUIRES: !has_error().
  T TakeValue() && { return std::move(*std::get_if<0>(&held_)); }

 private:
  std::variant<T, VireoError> held_;
};

namespace host_api {

// "dev.vireo.hostapi.<package>.<api>.<method>", then "." and the suffix
// when the suffix is not empty.
std::string ChannelName(std::string_view package, std::string_view api,
                        std::string_view method, std::string_view suffix);

// Raised when an argument position lies past the end of the message's
// list. Its text is the one the script side is promised for that case,
// whatever the standard library would print.
class InvalidVectorSubscript : public std::out_of_range {
 public:
  InvalidVectorSubscript() : std::out_of_range("invalid vector subscript") {}
};

// The argument at `index`. Throws InvalidVectorSubscript when the list is
// too short.
inline const EncodableValue& ArgumentAt(const EncodableList& args,
                                        std::size_t index) {
  if (index >= args.size()) throw InvalidVectorSubscript();
  return args[index];
}

// An integer of either width: the script side writes the narrower one when
// the number fits. Throws BadValueAccess for anything else.
inline std::int64_t ReadInt64(const EncodableValue& value) {
  if (const auto* narrow = value.GetIf<std::int32_t>()) return *narrow;
  return value.Get<std::int64_t>();
}

// The list that `value` holds, after `check` (which throws for an element
// of the wrong kind) has seen every element. Throws BadValueAccess when
// `value` is no list.
template <typename Check>
const EncodableList& CheckedElements(const EncodableValue& value,
                                     Check&& check) {
  const auto& list = value.Get<EncodableList>();
  for (const EncodableValue& element : list) check(element);
  return list;
}

// The map that `value` holds, after the checks have seen every key and
// every value.
template <typename CheckKey, typename CheckValue>
const EncodableMap& CheckedEntries(const EncodableValue& value,
                                   CheckKey&& check_key,
                                   CheckValue&& check_value) {
  const auto& map = value.Get<EncodableMap>();
  for (const auto& [key, entry] : map) {
    check_key(key);
    check_value(entry);
  }
  return map;
}

// [text, "Error", null]: the text stands in the code position.
EncodableValue ErrorEnvelope(std::string_view error_text);
// [code, message, details].
EncodableValue ErrorEnvelope(const VireoError& error);
// [null].
EncodableValue VoidSuccessEnvelope();
// [value].
EncodableValue SuccessEnvelope(EncodableValue value);

// The reply of one incoming message, answered at most once. A handler
// answers an exception with an error envelope; this keeps it from answering
// a second time when the operation had already called its result before
// the exception, and keeps a late result from answering after the error.
// Copies share the one answer; any thread may answer.
class SingleReply {
 public:
  explicit SingleReply(TypedMessageReply<> reply)
      : reply_(std::move(reply)),
        answered_(std::make_shared<std::atomic<bool>>(false)) {}

  // Sends `envelope` unless this message was answered already.
  void operator()(const EncodableValue& envelope) const {
    if (answered_->exchange(true)) return;
    reply_(envelope);
  }

 private:
  TypedMessageReply<> reply_;
  std::shared_ptr<std::atomic<bool>> answered_;
};

// Runs `body` (a callable taking a const SingleReply&) with the message's
// one-answer reply. A standard exception it raises is answered with its
// text, any other with "Unknown error": nothing escapes into the messenger,
// which runs inside the engine's C callback.
template <typename Body>
void AnswerGuarded(const TypedMessageReply<>& channel_reply, Body&& body) {
  SingleReply reply(channel_reply);
  try {
    body(reply);
  } catch (const std::exception& exception) {
    reply(ErrorEnvelope(exception.what()));
  } catch (...) {
    reply(ErrorEnvelope("Unknown error"));
  }
}

// Sets `handler` (or, when it is empty, clears the handler) of the channel
// `name` on `messenger`, with `codec`. The channel object ends here; the
// registration stays in the messenger.
void BindChannel(BinaryMessenger* messenger, const std::string& name,
                 const MessageCodec<EncodableValue>& codec,
                 TypedMessageHandler<> handler);

// Error codes of a script API call that got no usable answer.
inline constexpr char kNoAnswerError[] = "channel-error";
inline constexpr char kInvalidAnswerError[] = "invalid-answer";

// Decodes the script side's answer to a call on `channel`: the one value
// of a success envelope, or the error of an error envelope. An empty
// answer (the channel has no handler there) is kNoAnswerError; an answer
// that is not an envelope, or that the codec cannot read, is
// kInvalidAnswerError with the reason. Never throws.
ErrorOr<EncodableValue> DecodeAnswer(const MessageCodec<EncodableValue>& codec,
                                     std::string_view channel,
                                     const std::uint8_t* bytes,
                                     std::size_t size);

}  // namespace host_api
}  // namespace vireo
