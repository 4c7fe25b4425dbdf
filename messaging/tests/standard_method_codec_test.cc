/*
 * Checks the standard method codec in four ways: the exact bytes it writes for calls and
 * envelopes, round trips of calls over several names and argument values, and envelope answers
 * rendered as text by the shared AnswerText helper. Malformed and truncated messages must decode
 * to null or "(undecodable)" while nothing reaches standard error, which StderrCapture records. A
 * serializer extension with type code 200 checks that codec instances are cached per serializer.
 * It also checks that an exception raised while reading refuses the whole message.
 */
#include "messaging/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/tests/method_test_support.h"
#include "messaging/tests/test_support.h"

namespace vireo {
namespace {

using messaging_test::Bytes;
using messaging_test::StderrCapture;

// The shared codec for the standard serializer; the extension test checks it is the same object
// GetInstance returns for StandardCodecSerializer::GetInstance().
const StandardMethodCodec& Codec() {
  return StandardMethodCodec::GetInstance();
}

// Wraps the name and arguments in a MethodCall and returns the encoded bytes; a null `args` is
// encoded as a null value, as WireForms shows.
std::vector<std::uint8_t> EncodeCall(const std::string& name,
                                     std::unique_ptr<EncodableValue> args) {
  return *Codec().EncodeMethodCall(MethodCall<>(name, std::move(args)));
}

// The expected strings in these tests are the forms this helper produces: "success <value>",
// "error <code> / <message> / <details>", "not implemented" and "(undecodable)".
std::string Answer(const MethodCodec<>& codec,
                   const std::vector<std::uint8_t>& bytes) {
  return messaging_test::AnswerText(codec, bytes);
}

TEST(StandardMethodCodec, WireForms) {
  // The name "go" (string, 2 bytes), then the int32 7.
  EXPECT_EQ(EncodeCall("go", std::make_unique<EncodableValue>(7)),
            Bytes({0x07, 0x02, 'g', 'o', 0x03, 0x07, 0, 0, 0}));
  // No arguments travel as null.
  EXPECT_EQ(EncodeCall("go", nullptr), Bytes({0x07, 0x02, 'g', 'o', 0x00}));
  // Success: byte 0, then the double, aligned to 8 from the message start.
  const EncodableValue one(1.0);
  // The two leading bytes plus six zero padding bytes put the double at offset 8, so the message
  // is 16 bytes long.
  EXPECT_EQ(
      *Codec().EncodeSuccessEnvelope(&one),
      Bytes({0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // With no result pointer the envelope still carries a value, written as null after byte 0.
  EXPECT_EQ(*Codec().EncodeSuccessEnvelope(), Bytes({0x00, 0x00}));
  // Error: byte 1, code "c", message "m", details true.
  const EncodableValue yes(true);
  EXPECT_EQ(*Codec().EncodeErrorEnvelope("c", "m", &yes),
            Bytes({0x01, 0x07, 0x01, 'c', 0x07, 0x01, 'm', 0x01}));
  // An empty message and no details travel as null.
  EXPECT_EQ(*Codec().EncodeErrorEnvelope("c"),
            Bytes({0x01, 0x07, 0x01, 'c', 0x00, 0x00}));
}

TEST(StandardMethodCodec, CallsRoundTrip) {
  // The values cover null, a string, a list whose double and typed lists need alignment, and a map
  // with both string and integer keys.
  const EncodableValue cases[] = {
      EncodableValue(),
      EncodableValue("text"),
      // A double and typed lists keep their alignment behind a name of any
      // length.
      EncodableValue(EncodableList{2.5, std::vector<std::int64_t>{1, -2},
                                   std::vector<float>{0.5f}}),
      EncodableValue(EncodableMap{{"title", "x"}, {1, EncodableList{}}}),
  };
  // Names of 0, 1, 8 and 300 characters shift where the arguments start, so each argument value is
  // tested at several offsets and paddings.
  const std::vector<std::string> names = {"", "m", "setTitle",
                                          std::string(300, 'n')};
  for (const std::string& name : names) {
    for (const EncodableValue& arguments : cases) {
      // Both traces are attached to any failure, so the failing name and value pair can be
      // identified.
      SCOPED_TRACE(name.size());
      SCOPED_TRACE(ToDebugString(arguments));
      const auto bytes =
          EncodeCall(name, std::make_unique<EncodableValue>(arguments));
      const auto call = Codec().DecodeMethodCall(bytes.data(), bytes.size());
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->method_name(), name);
      // A null argument value still decodes to a non-null pointer holding null, so the dereference
      // on the next line is valid for every case.
      ASSERT_NE(call->arguments(), nullptr);
      EXPECT_EQ(*call->arguments(), arguments);
    }
  }
}

TEST(StandardMethodCodec, EnvelopesRoundTrip) {
  const EncodableValue list(EncodableList{1.5, "x"});
  const EncodableValue null_value;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string answer;
  };
  // Encoding with no value and encoding an explicit null give the same answer; empty bytes are the
  // only input that yields "not implemented".
  const Case cases[] = {
      {*Codec().EncodeSuccessEnvelope(&list), "success [1.5, \"x\"]"},
      // Decoded answers always carry their values.
      {*Codec().EncodeSuccessEnvelope(), "success null"},
      {*Codec().EncodeSuccessEnvelope(&null_value), "success null"},
      {*Codec().EncodeErrorEnvelope("bad_args", "needs a title", &list),
       "error bad_args / needs a title / [1.5, \"x\"]"},
      {*Codec().EncodeErrorEnvelope("bad_args"), "error bad_args /  / null"},
      {{}, "not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Answer(Codec(), c.bytes), c.answer);
  }
}

// Every malformed message is refused as a whole, without a line: whoever
// asked reports it once.
TEST(StandardMethodCodecCorruption, MalformedCallsAndEnvelopes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case calls[] = {
      {"empty message", {}},
      {"name is an int32", Bytes({0x03, 1, 0, 0, 0, 0x00})},
      {"name is null", Bytes({0x00, 0x00})},
      {"arguments missing", Bytes({0x07, 0x01, 'm'})},
      {"byte after the arguments", Bytes({0x07, 0x01, 'm', 0x00, 0x00})},
      {"unknown type code", Bytes({0x07, 0x01, 'm', 0x0F})},
      {"count beyond the message", Bytes({0x07, 0x01, 'm', 0x0C, 0x05})},
  };
  // Capturing starts before any decode, so anything the decoder logs for these cases shows up in
  // the check at the end of the test.
  StderrCapture capture;
  for (const Case& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Codec().DecodeMethodCall(c.bytes.data(), c.bytes.size()),
              nullptr);
  }
  // Each case is wrong in exactly one place: an unknown envelope byte, a missing or extra value,
  // or a code or message of the wrong type.
  const Case envelopes[] = {
      {"envelope byte 2", Bytes({0x02, 0x00})},
      {"envelope byte only", Bytes({0x00})},
      {"byte after the result", Bytes({0x00, 0x00, 0x00})},
      {"byte after the details", Bytes({0x01, 0x07, 0x01, 'c', 0, 0, 0})},
      {"code is null", Bytes({0x01, 0x00, 0x00, 0x00})},
      {"message is an int32",
       Bytes({0x01, 0x07, 0x01, 'c', 0x03, 0, 0, 0, 0, 0x00})},
      {"details missing", Bytes({0x01, 0x07, 0x01, 'c', 0x00})},
  };
  for (const Case& c : envelopes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer(Codec(), c.bytes), "(undecodable)");
  }
  // TakeLines ends the capture; if it were not called, the destructor would end the capture and
  // throw the text away.
  EXPECT_EQ(capture.TakeLines(), std::vector<std::string>{});
}

// A message cut anywhere is refused: no prefix of a call, and no prefix of
// an envelope but the empty one (not implemented), decodes.
TEST(StandardMethodCodecCorruption, TruncationsAtEveryByte) {
  // The value mixes a double, an int32 list, a string and null, so the cut points fall inside
  // padding, lengths and payloads.
  const EncodableValue value(EncodableMap{
      {"d", 2.5},
      {"l",
       EncodableList{std::vector<std::int32_t>{1, 2}, "s", EncodableValue()}}});
  const std::vector<std::uint8_t> messages[] = {
      EncodeCall("setTitle", std::make_unique<EncodableValue>(value)),
      *Codec().EncodeSuccessEnvelope(&value),
      *Codec().EncodeErrorEnvelope("code", "message", &value),
  };
  StderrCapture capture;
  // Every size from 0 up to one byte short of the full call must decode to null.
  for (std::size_t size = 0; size < messages[0].size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Codec().DecodeMethodCall(messages[0].data(), size), nullptr);
  }
  for (const auto& envelope : {messages[1], messages[2]}) {
    // Size 0 is skipped because an empty envelope is a valid "not implemented" answer.
    for (std::size_t size = 1; size < envelope.size(); ++size) {
      SCOPED_TRACE(size);
      const std::vector<std::uint8_t> cut(envelope.begin(),
                                          envelope.begin() + size);
      EXPECT_EQ(Answer(Codec(), cut), "(undecodable)");
    }
  }
  EXPECT_EQ(capture.TakeLines(), std::vector<std::string>{});
}

// An extension whose code 200 is a point written as a list of two int32;
// reading anything else there raises.
struct Vertex {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Custom values are written as byte 200 followed by a standard list of the two coordinates; every
// other value and type code goes to the base serializer.
class VertexSerializer : public StandardCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* stream) const override {
    // GetIf gives null for non-custom values, which go to the base writer unchanged.
    const auto* custom = value.GetIf<CustomEncodableValue>();
    if (custom == nullptr)
      return StandardCodecSerializer::WriteValue(value, stream);
    const Vertex& point = custom->Get<Vertex>();
    stream->WriteByte(200);
    StandardCodecSerializer::WriteValue(EncodableList{point.x, point.y},
                                        stream);
  }
  EncodableValue ReadValueOfType(std::uint8_t type,
                                 ByteStreamReader* stream) const override {
    if (type != 200)
      return StandardCodecSerializer::ReadValueOfType(type, stream);
    // list.at throws std::out_of_range when the list has fewer than two items.
    const EncodableList list = ReadValue(stream).Get<EncodableList>();
    return CustomEncodableValue(
        Vertex{list.at(0).Get<std::int32_t>(), list.at(1).Get<std::int32_t>()});
  }
};

TEST(StandardMethodCodecExtension, CarriesCustomTypesAndRefusesBrokenOnes) {
  const VertexSerializer serializer;
  const StandardMethodCodec& codec =
      StandardMethodCodec::GetInstance(&serializer);
  // GetInstance returns one codec per serializer pointer: asking twice with the same serializer
  // gives the same object, and that object differs from the default codec.
  EXPECT_EQ(&codec, &StandardMethodCodec::GetInstance(&serializer));
  EXPECT_NE(&codec, &Codec());
  EXPECT_EQ(&Codec(), &StandardMethodCodec::GetInstance(
                          &StandardCodecSerializer::GetInstance()));

  const auto bytes = *codec.EncodeMethodCall(MethodCall<>(
      "move",
      std::make_unique<EncodableValue>(CustomEncodableValue(Vertex{3, -4}))));
  const auto call = codec.DecodeMethodCall(bytes.data(), bytes.size());
  ASSERT_NE(call, nullptr);
  // Checking y = -4 shows that a negative int32 comes through the custom list.
  EXPECT_EQ(call->arguments()->Get<CustomEncodableValue>().Get<Vertex>().y, -4);

  // Code 200 followed by a string: the extension raises, which refuses the
  // message like any other fault.
  const auto broken = Bytes({0x07, 0x01, 'm', 200, 0x07, 0x00});
  // Here the value after code 200 is a string, not a list, so the read fails and the decoder
  // returns null.
  EXPECT_EQ(codec.DecodeMethodCall(broken.data(), broken.size()), nullptr);
  // The same bad value inside a success envelope makes the answer undecodable.
  EXPECT_EQ(Answer(codec, Bytes({0x00, 200, 0x07, 0x00})), "(undecodable)");
}

}  // namespace
}  // namespace vireo
