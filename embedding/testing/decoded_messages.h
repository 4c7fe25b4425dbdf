// What the script side reads from a plugin, decoded, as TestMessenger
// (embedding/testing/test_messenger.h) hands it to a test: the answer to a
// method call, one message of an event stream, and a method call the
// plugin made to the script side.
//
// Each compares with == on what it means (its kind and values, not its
// bytes) and prints readably in GoogleTest's failure messages, so a test
// can write
//
//   EXPECT_EQ(messenger.InvokeMethod("demo/methods", "sum", list),
//             vireo::MethodResponse::Success(3));
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/method_codec.h"

namespace vireo {

// The answer to a method call (also to a stream's "listen" and "cancel").
struct MethodResponse {
  enum class Kind {
    kSuccess,         // `value` is the result (null when there was none)
    kError,           // `code`, `message`, and the details in `value`
    kNotImplemented,  // the plugin has no such method (the empty answer)
    kUnhandled,       // nothing handles the channel (the script side of an
                      // app reads this as not implemented)
    kNoAnswer,        // no answer came within the wait
    kUndecodable,     // an answer that is no envelope; `bytes` holds it
  };

  static MethodResponse Success(EncodableValue result = EncodableValue());
  // An empty `message` and null `details` are what an error without them
  // decodes to.
  static MethodResponse Error(std::string code, std::string message = "",
                              EncodableValue details = EncodableValue());
  static MethodResponse NotImplemented();

  bool IsSuccess() const { return kind == Kind::kSuccess; }

  Kind kind = Kind::kNoAnswer;
  EncodableValue value;
  std::string code;
  std::string message;
  std::vector<std::uint8_t> bytes;  // the answer as it came
};

// One message of an event stream, in the order the plugin sent them.
struct StreamEvent {
  enum class Kind {
    kEvent,        // `value` is the event
    kError,        // an error event: `code`, `message`, details in `value`
    kEndOfStream,  // the plugin ended the stream (the empty message)
    kUndecodable,  // a message that is no envelope; `bytes` holds it
  };

  static StreamEvent Event(EncodableValue event);
  static StreamEvent Error(std::string code, std::string message = "",
                           EncodableValue details = EncodableValue());
  static StreamEvent EndOfStream();

  Kind kind = Kind::kEvent;
  EncodableValue value;
  std::string code;
  std::string message;
  std::vector<std::uint8_t> bytes;
};

// A method call a plugin made to the script side (MethodChannel::
// InvokeMethod with a result), waiting for TestMessenger::AnswerMethodCall.
struct PluginCall {
  std::uint64_t id = 0;  // what AnswerMethodCall takes
  std::string method;    // empty when the message is no method call
  EncodableValue arguments;
  std::vector<std::uint8_t> bytes;  // the message as it came
};

// Decoding with `codec`, as the script side reads what a plugin sends:
// the answer to a call (empty bytes: not implemented), a message on an
// event channel (empty: the end of the stream), a call (`id` as given).
MethodResponse DecodeMethodResponse(const MethodCodec<EncodableValue>& codec,
                                    const std::vector<std::uint8_t>& bytes);
StreamEvent DecodeStreamEvent(const MethodCodec<EncodableValue>& codec,
                              const std::vector<std::uint8_t>& bytes);
PluginCall DecodePluginCall(const MethodCodec<EncodableValue>& codec,
                            std::uint64_t id,
                            const std::vector<std::uint8_t>& bytes);

// Equal in kind and, where the kind has them, in value, code and message;
// the bytes are not compared.
bool operator==(const MethodResponse& a, const MethodResponse& b);
bool operator==(const StreamEvent& a, const StreamEvent& b);

// One line each: `success 3`, `error "bad_arguments" "no numbers" null`,
// `not implemented`, `event {"method": "sum"}`, `end of stream`, ...
std::string ToString(const MethodResponse& response);
std::string ToString(const StreamEvent& event);
std::string ToString(const PluginCall& call);

// For GoogleTest's messages.
void PrintTo(const MethodResponse& response, std::ostream* out);
void PrintTo(const StreamEvent& event, std::ostream* out);
void PrintTo(const PluginCall& call, std::ostream* out);

}  // namespace vireo
