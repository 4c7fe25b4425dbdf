// The script side's own implementation of the method format, over its own
// codec (script_codec.h), so that method calls and their answers also check
// the host's method codec against a second implementation:
//
//   call              the method name (a string), then the arguments
//   success envelope  byte 0, then the result
//   error envelope    byte 1, then the code (a string), the message (a
//                     string or null) and the details
//   empty message     "not implemented"; on an event channel, the end of
//                     the stream
//
// Each value is in the standard format, aligned as within the whole
// message. Decoding is strict, like the value decoder's: a message that
// ends early, a name or code that is not a string, a message that is
// neither string nor null, an envelope byte other than 0 or 1, or bytes
// after the last value are errors, reported with the byte offset.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/script_schema.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {

std::vector<std::uint8_t> EncodeMethodCall(const std::string& method,
                                           const Value& arguments);

struct MethodCallDecodeResult {
  bool ok = false;
  std::string method;  // when ok
  Value arguments;     // when ok
  std::string error;   // when not ok: what is wrong, with the byte offset
};
// `classes` as for Decode (script_codec.h).
MethodCallDecodeResult DecodeMethodCall(const std::uint8_t* data,
                                        std::size_t size,
                                        const ClassTable* classes = nullptr);

// One answer to a call, or one message of an event stream.
struct Envelope {
  enum class Kind { kSuccess, kError, kEmpty };
  Kind kind = Kind::kSuccess;
  Value value;       // kSuccess: the result; kError: the details
  std::string code;  // kError
  Value message;     // kError: a string, or null
};

// The empty message for kEmpty.
std::vector<std::uint8_t> EncodeEnvelope(const Envelope& envelope);

struct EnvelopeDecodeResult {
  bool ok = false;
  Envelope envelope;  // when ok
  std::string error;  // when not ok: what is wrong, with the byte offset
};
EnvelopeDecodeResult DecodeEnvelope(const std::uint8_t* data, std::size_t size,
                                    const ClassTable* classes = nullptr);

}  // namespace engine_standin::script
