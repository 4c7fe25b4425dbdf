/*
 * Turns the bytes a plugin sends into test values that compare and print. DecodeMethodResponse
 * runs the bytes through the codec's response-envelope decoder into a CapturedResult, which writes
 * into a local MethodResponse. DecodeStreamEvent reuses that result and maps each response kind
 * onto a stream kind. DecodePluginCall decodes a method call. Each result keeps the raw bytes, but
 * equality ignores them, and ToString and PrintTo render one line.
 */
#include "embedding/testing/decoded_messages.h"

#include <memory>
#include <utility>

#include "messaging/method_call.h"
#include "messaging/method_result.h"

namespace vireo {

namespace {

// Takes the decoded answer of an envelope.
class CapturedResult : public MethodResult<EncodableValue> {
 public:
  // out_ must outlive the capture; DecodeMethodResponse points it at its own local response.
  explicit CapturedResult(MethodResponse* out) : out_(out) {}

 protected:
  // A missing result is recorded as a null value, so it equals Success() with no argument.
  void SuccessInternal(const EncodableValue* result) override {
    *out_ =
        MethodResponse::Success(result != nullptr ? *result : EncodableValue());
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    *out_ = MethodResponse::Error(
        code, message, details != nullptr ? *details : EncodableValue());
  }
  void NotImplementedInternal() override {
    *out_ = MethodResponse::NotImplemented();
  }

 private:
  MethodResponse* const out_;
};

// Goes through ToDebugString so the string appears quoted, as a scenario writes it.
std::string Quoted(const std::string& text) {
  return ToDebugString(EncodableValue(text));
}

// `"code" "message" details`, the way a scenario writes an error.
std::string ErrorText(const std::string& code, const std::string& message,
                      const EncodableValue& details) {
  return Quoted(code) + " " + Quoted(message) + " " + ToDebugString(details);
}

// Only the size is shown, since bytes that failed to decode have no readable form.
std::string BytesText(const std::vector<std::uint8_t>& bytes) {
  return std::to_string(bytes.size()) + " bytes";
}

}  // namespace

MethodResponse MethodResponse::Success(EncodableValue result) {
  MethodResponse response;
  response.kind = Kind::kSuccess;
  response.value = std::move(result);
  return response;
}

// Details share `value` with a success result, so equality and printing read the same field for
// both.
MethodResponse MethodResponse::Error(std::string code, std::string message,
                                     EncodableValue details) {
  MethodResponse response;
  response.kind = Kind::kError;
  response.code = std::move(code);
  response.message = std::move(message);
  response.value = std::move(details);
  return response;
}

MethodResponse MethodResponse::NotImplemented() {
  MethodResponse response;
  response.kind = Kind::kNotImplemented;
  return response;
}

StreamEvent StreamEvent::Event(EncodableValue event) {
  StreamEvent result;
  result.kind = Kind::kEvent;
  result.value = std::move(event);
  return result;
}

StreamEvent StreamEvent::Error(std::string code, std::string message,
                               EncodableValue details) {
  StreamEvent result;
  result.kind = Kind::kError;
  result.code = std::move(code);
  result.message = std::move(message);
  result.value = std::move(details);
  return result;
}

StreamEvent StreamEvent::EndOfStream() {
  StreamEvent result;
  result.kind = Kind::kEndOfStream;
  return result;
}

MethodResponse DecodeMethodResponse(const MethodCodec<EncodableValue>& codec,
                                    const std::vector<std::uint8_t>& bytes) {
  // The response starts as kNoAnswer; the capture overwrites it when the codec reports an answer.
  MethodResponse response;
  CapturedResult capture(&response);
  if (!codec.DecodeAndProcessResponseEnvelope(bytes.data(), bytes.size(),
                                              &capture)) {
    // A failed decode sets undecodable, replacing any kind the capture wrote.
    response.kind = MethodResponse::Kind::kUndecodable;
  }
  // The bytes are kept for every kind, so an undecodable answer can still be reported by its size.
  response.bytes = bytes;
  return response;
}

StreamEvent DecodeStreamEvent(const MethodCodec<EncodableValue>& codec,
                              const std::vector<std::uint8_t>& bytes) {
  // An event travels as an answer does; the empty message ends the stream.
  const MethodResponse decoded = DecodeMethodResponse(codec, bytes);
  StreamEvent event;
  // Success becomes an event, an error becomes an error event, and not implemented (the empty
  // message) becomes the end of the stream; any other kind becomes undecodable.
  switch (decoded.kind) {
    case MethodResponse::Kind::kSuccess:
      event = StreamEvent::Event(decoded.value);
      break;
    case MethodResponse::Kind::kError:
      event = StreamEvent::Error(decoded.code, decoded.message, decoded.value);
      break;
    case MethodResponse::Kind::kNotImplemented:
      event = StreamEvent::EndOfStream();
      break;
    default:
      event.kind = StreamEvent::Kind::kUndecodable;
      break;
  }
  event.bytes = bytes;
  return event;
}

PluginCall DecodePluginCall(const MethodCodec<EncodableValue>& codec,
                            std::uint64_t id,
                            const std::vector<std::uint8_t>& bytes) {
  PluginCall call;
  call.id = id;
  call.bytes = bytes;
  const std::unique_ptr<MethodCall<EncodableValue>> decoded =
      codec.DecodeMethodCall(bytes.data(), bytes.size());
  // A message that does not decode leaves `method` empty; `arguments` stays null when the call
  // carries none.
  if (decoded != nullptr) {
    call.method = decoded->method_name();
    if (decoded->arguments() != nullptr) call.arguments = *decoded->arguments();
  }
  return call;
}

// Only the fields the kind uses are compared, so two kNoAnswer responses with different bytes are
// equal.
bool operator==(const MethodResponse& a, const MethodResponse& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case MethodResponse::Kind::kSuccess:
      return a.value == b.value;
    case MethodResponse::Kind::kError:
      return a.code == b.code && a.message == b.message && a.value == b.value;
    default:
      return true;
  }
}

bool operator==(const StreamEvent& a, const StreamEvent& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case StreamEvent::Kind::kEvent:
      return a.value == b.value;
    case StreamEvent::Kind::kError:
      return a.code == b.code && a.message == b.message && a.value == b.value;
    default:
      return true;
  }
}

std::string ToString(const MethodResponse& response) {
  switch (response.kind) {
    case MethodResponse::Kind::kSuccess:
      return "success " + ToDebugString(response.value);
    case MethodResponse::Kind::kError:
      return "error " +
             ErrorText(response.code, response.message, response.value);
    case MethodResponse::Kind::kNotImplemented:
      return "not implemented";
    case MethodResponse::Kind::kUnhandled:
      return "unhandled (nothing handles the channel)";
    case MethodResponse::Kind::kNoAnswer:
      return "no answer";
    case MethodResponse::Kind::kUndecodable:
      return "an answer that is no envelope (" + BytesText(response.bytes) +
             ")";
  }
  // Reached only for a kind value outside the listed enumerators.
  return "?";
}

std::string ToString(const StreamEvent& event) {
  switch (event.kind) {
    case StreamEvent::Kind::kEvent:
      return "event " + ToDebugString(event.value);
    case StreamEvent::Kind::kError:
      return "error event " + ErrorText(event.code, event.message, event.value);
    case StreamEvent::Kind::kEndOfStream:
      return "end of stream";
    case StreamEvent::Kind::kUndecodable:
      return "a stream message that is no envelope (" + BytesText(event.bytes) +
             ")";
  }
  return "?";
}

std::string ToString(const PluginCall& call) {
  // Any call with an empty method prints as "no method call", showing the byte count in place of
  // the arguments.
  if (call.method.empty()) {
    return "call " + std::to_string(call.id) + ": no method call (" +
           BytesText(call.bytes) + ")";
  }
  return "call " + std::to_string(call.id) + ": " + call.method + " " +
         ToDebugString(call.arguments);
}

// GoogleTest finds these overloads by argument-dependent lookup in namespace vireo when it prints
// a failed expectation.
void PrintTo(const MethodResponse& response, std::ostream* out) {
  *out << ToString(response);
}

void PrintTo(const StreamEvent& event, std::ostream* out) {
  *out << ToString(event);
}

void PrintTo(const PluginCall& call, std::ostream* out) {
  *out << ToString(call);
}

}  // namespace vireo
