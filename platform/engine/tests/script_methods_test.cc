// The script side's method format against hand-written wire bytes (the same
// bytes the host's method codec is tested against), and its strictness.

#include "platform/engine/script_methods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/scenario.h"

namespace engine_standin::script {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses with no schema. A failure is recorded as a test failure, but the value is still returned
// so the case goes on.
Value Parsed(const std::string& text) {
  const ValueParseResult parsed = ParseValue(text);
  EXPECT_TRUE(parsed.ok) << text << ": " << parsed.error;
  return parsed.value;
}

// The message and details are value texts, so a string message carries its own quotes (for example
// "\"m\""). The code is taken as bare text.
Envelope Error(const std::string& code, const std::string& message,
               const std::string& details) {
  Envelope envelope;
  envelope.kind = Envelope::Kind::kError;
  envelope.code = code;
  envelope.message = Parsed(message);
  envelope.value = Parsed(details);
  return envelope;
}

// Only the value is set. The kind is left at Envelope's default, which must be success, since the
// encoding expected below starts with byte 0.
Envelope Success(const std::string& result) {
  Envelope envelope;
  envelope.value = Parsed(result);
  return envelope;
}

// Puts kind, code and values into one string. It serves as the trace label and as the way a
// decoded envelope is compared with the expected one.
std::string Text(const Envelope& envelope) {
  switch (envelope.kind) {
    case Envelope::Kind::kSuccess:
      return "success " + ToText(envelope.value);
    case Envelope::Kind::kError:
      return "error " + envelope.code + " " + ToText(envelope.message) + " " +
             ToText(envelope.value);
    case Envelope::Kind::kEmpty:
      return "empty";
  }
  return "";
}

TEST(ScriptMethods, CallsOnTheWire) {
  struct Case {
    std::string method;
    std::string arguments;
    Bytes bytes;
  };
  // A call is the method name as a string followed by a single argument value, with no count or
  // envelope byte between them.
  const Case cases[] = {
      // The name "go", then the int32 7.
      {"go", "7", {0x07, 0x02, 'g', 'o', 0x03, 0x07, 0, 0, 0}},
      {"go", "null", {0x07, 0x02, 'g', 'o', 0x00}},
      // The double's type byte at offset 3, its payload aligned to 8.
      {"m",
       "1.0",
       {0x07, 0x01, 'm', 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A round trip: the bytes must match, then decoding must give back the name and the same
    // argument text.
    EXPECT_EQ(EncodeMethodCall(c.method, Parsed(c.arguments)), c.bytes);
    const MethodCallDecodeResult decoded =
        DecodeMethodCall(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.method, c.method);
    EXPECT_EQ(ToText(decoded.arguments), c.arguments);
  }
}

TEST(ScriptMethods, EnvelopesOnTheWire) {
  struct Case {
    Envelope envelope;
    Bytes bytes;
  };
  // The empty kind encodes as zero bytes.
  const Case cases[] = {
      // Byte 0, then the double aligned to 8 from the message start.
      {Success("1.0"),
       {0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {Success("null"), {0x00, 0x00}},
      // Byte 1, code "c", message "m", details true.
      {Error("c", "\"m\"", "true"),
       {0x01, 0x07, 0x01, 'c', 0x07, 0x01, 'm', 0x01}},
      {Error("c", "null", "null"), {0x01, 0x07, 0x01, 'c', 0x00, 0x00}},
      {Envelope{Envelope::Kind::kEmpty, {}, {}, {}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.envelope));
    EXPECT_EQ(EncodeEnvelope(c.envelope), c.bytes);
    const EnvelopeDecodeResult decoded =
        DecodeEnvelope(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(Text(decoded.envelope), Text(c.envelope));
  }
}

TEST(ScriptMethodsCorruption, MalformedMessagesSayWhatIsWrong) {
  struct Case {
    bool call;  // else an envelope
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {true,
       {},
       "message ends inside a value's type byte (needs 1 more "
       "bytes, has 0) at byte 0"},
      {true,
       {0x03, 1, 0, 0, 0, 0x00},
       "the method name is not a string at byte 0"},
      {true,
       {0x07, 0x01, 'm'},
       "message ends inside a value's type byte (needs 1 more bytes, has 0) "
       "at byte 3"},
      {true, {0x07, 0x01, 'm', 0x00, 0x00}, "1 bytes after the last value"},
      {false,
       {0x02, 0x00},
       "envelope byte 2 is neither 0 (success) nor 1 (error) at byte 0"},
      {false, {0x00, 0x00, 0x00}, "1 bytes after the last value"},
      {false,
       {0x01, 0x00, 0x00, 0x00},
       "the error code is not a string at byte 1"},
      {false,
       {0x01, 0x07, 0x01, 'c', 0x01, 0x00},
       "the error message is neither a string nor null at byte 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // c.call chooses the decoder, because the same bytes mean different things as a call or an
    // envelope; an empty message, for one, fails only as a call.
    const std::string error =
        c.call ? DecodeMethodCall(c.bytes.data(), c.bytes.size()).error
               : DecodeEnvelope(c.bytes.data(), c.bytes.size()).error;
    EXPECT_EQ(error, c.error);
  }
  // Cut anywhere, a call or an envelope does not decode (the empty
  // envelope aside, which is "not implemented").
  const Bytes messages[] = {
      EncodeMethodCall("setTitle", Parsed("{\"d\": 2.5, \"l\": [\"s\"]}")),
      EncodeEnvelope(Success("[1.5, i64[2]]")),
      EncodeEnvelope(Error("code", "\"message\"", "{\"d\": 2.5}")),
  };
  // Every cut of the call, down to zero bytes, must fail.
  for (std::size_t size = 0; size < messages[0].size(); ++size) {
    EXPECT_FALSE(DecodeMethodCall(messages[0].data(), size).ok) << size;
  }
  for (const Bytes& envelope : {messages[1], messages[2]}) {
    // Cuts start at 1, because zero bytes is the empty envelope, which decodes as in the kEmpty
    // case above.
    for (std::size_t size = 1; size < envelope.size(); ++size) {
      EXPECT_FALSE(DecodeEnvelope(envelope.data(), size).ok) << size;
    }
  }
}

}  // namespace
}  // namespace engine_standin::script
