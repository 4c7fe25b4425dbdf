// The script side's own codec against hand-written wire bytes, and its
// strictness on what a faulty host could send.

#include "platform/engine/script_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/scenario.h"
#include "platform/engine/tests/test_schemas.h"

namespace engine_standin::script {
namespace {

using test_schemas::NimbusSchemas;

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kOneDouble = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f};  // 1.0

struct CodecCase {
  std::string text;  // canonical scenario syntax
  Bytes bytes;
};

// Wire bytes written out by hand from the format's rules, byte by byte.
const CodecCase kCases[] = {
    {"null", {0x00}},
    {"true", {0x01}},
    {"false", {0x02}},
    {"7", {0x03, 7, 0, 0, 0}},
    {"-1", {0x03, 0xff, 0xff, 0xff, 0xff}},
    {"7L", {0x04, 7, 0, 0, 0, 0, 0, 0, 0}},
    // Out of int32 range: int64 without the suffix when read, printed with.
    {"4294967296L", {0x04, 0, 0, 0, 0, 1, 0, 0, 0}},
    // A double at offset 1 pads to offset 8.
    {"1.0", Concat({{0x06, 0, 0, 0, 0, 0, 0, 0}, kOneDouble})},
    {"\"a\"", {0x07, 0x01, 'a'}},
    {"\"\"", {0x07, 0x00}},
    {"\"\xc3\xa9\"", {0x07, 0x02, 0xc3, 0xa9}},  // U+00E9 in UTF-8
    {"bytes[1, 255]", {0x08, 0x02, 0x01, 0xff}},
    // Typed lists: count, then padding to the element size, also when empty.
    {"i32[1]", {0x09, 0x01, 0, 0, 1, 0, 0, 0}},
    {"i32[]", {0x09, 0x00, 0, 0}},
    {"f64[]", {0x0b, 0x00, 0, 0, 0, 0, 0, 0}},
    {"i64[1]", {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"f64[1.0]", Concat({{0x0b, 0x01, 0, 0, 0, 0, 0, 0}, kOneDouble})},
    {"f32[1.0]", {0x0e, 0x01, 0, 0, 0, 0, 0x80, 0x3f}},
    // The empty list's count ends at offset 5: three padding bytes to 8.
    {"[null, i32[], true]", {0x0c, 0x03, 0x00, 0x09, 0x00, 0, 0, 0, 0x01}},
    // Alignment counts from the message start: the nested double's type
    // byte is at offset 2, its payload at 8.
    {"[1.0]", Concat({{0x0c, 0x01, 0x06, 0, 0, 0, 0, 0}, kOneDouble})},
    {"{\"k\": 1}", {0x0d, 0x01, 0x07, 0x01, 'k', 0x03, 1, 0, 0, 0}},
    // Options "k", "a", "s", "p", the other ten fields null.
    {"options{api_key: \"k\", app_id: \"a\", messaging_sender_id: \"s\", "
     "project_id: \"p\"}",
     {0x81, 0x0c, 0x0e, 0x07, 0x01, 'k', 0x07, 0x01, 'a', 0x07, 0x01, 's', 0x07,
      0x01, 'p',  0,    0,    0,    0,   0,    0,    0,   0,    0,    0}},
    // A response: 130, a list of four whose second element is 129 + list.
    // Options without their key cannot be written by name.
    {"response{name: \"n\", options: @129[null, null, null, null, null, "
     "\"u\", null, null, null, null, null, null, null, null], extra_map: {}}",
     {0x82, 0x0c, 0x04, 0x07, 0x01, 'n',  0x81, 0x0c, 0x0e, 0,
      0,    0,    0,    0,    0x07, 0x01, 'u',  0,    0,    0,
      0,    0,    0,    0,    0,    0x00, 0x0d, 0x00}},
};

TEST(ScriptCodec, MatchesHandWrittenBytes) {
  for (const CodecCase& c : kCases) {
    SCOPED_TRACE(c.text);
    ValueParseResult parsed = ParseValue(c.text, NimbusSchemas().get());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(Encode(parsed.value), c.bytes);
    DecodeResult decoded = Decode(c.bytes, &NimbusSchemas()->ClassesFor(""));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.value, parsed.value);
    EXPECT_EQ(ToText(decoded.value), c.text);
  }
}

TEST(ScriptCodec, SizesGrowPastOneByte) {
  const struct {
    std::size_t length;
    Bytes head;  // type byte and size
  } cases[] = {
      {253, {0x07, 0xfd}},
      {254, {0x07, 0xfe, 0xfe, 0x00}},
      {65535, {0x07, 0xfe, 0xff, 0xff}},
      {65536, {0x07, 0xff, 0x00, 0x00, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes bytes = Encode(Value::String(std::string(c.length, 'x')));
    ASSERT_EQ(bytes.size(), c.head.size() + c.length);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.head.size()), c.head);
    DecodeResult decoded = Decode(bytes);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.value.text.size(), c.length);
  }
}

struct CorruptCase {
  const char* name;
  Bytes bytes;
  const char* error;
};

Bytes DeepLists(int depth) {
  Bytes bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(0x0c);
    bytes.push_back(0x01);
  }
  bytes.push_back(0x00);
  return bytes;
}

TEST(ScriptCodec, RejectsWhatTheHostMustNotWrite) {
  const CorruptCase cases[] = {
      {"Empty",
       {},
       "message ends inside a value's type byte (needs 1 more bytes, has 0) "
       "at byte 0"},
      {"ShortInt32", {0x03, 1, 0}, "message ends inside an int32"},
      {"StringLongerThanMessage",
       {0x07, 0x05, 'a'},
       "a string declares 5 elements but only 1 bytes are left at byte 2"},
      {"HugeListCount",
       {0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f},
       "a list declares 2147483647 elements but only 0 bytes are left"},
      {"ShortTypedList",
       {0x0a, 0x02, 0, 0, 0, 0, 0, 0, 1},
       "message ends inside an int64 list"},
      {"UnknownTypeCode", {0x0f}, "unknown type code 15 at byte 0"},
      {"BytesAfterTheValue", {0x00, 0x00}, "1 bytes after the value at byte 1"},
      {"NonZeroPadding",
       {0x09, 0x01, 0x01, 0, 1, 0, 0, 0},
       "padding byte is not zero inside an int32 list at byte 2"},
      {"OptionsOfWrongLength",
       {0x81, 0x0c, 0x01, 0x00},
       "class 129 is not a list of 14 elements at byte 0"},
      {"ResponseNotAList",
       {0x82, 0x00},
       "class 130 is not a list of 4 elements at byte 0"},
      {"TooDeep", DeepLists(kMaxDepth + 1), "nested deeper than 64"},
  };
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeResult decoded =
        Decode(c.bytes, &NimbusSchemas()->ClassesFor(""));
    EXPECT_FALSE(decoded.ok);
    EXPECT_NE(decoded.error.find(c.error), std::string::npos) << decoded.error;
  }
  EXPECT_TRUE(Decode(DeepLists(kMaxDepth)).ok);
}

TEST(ScriptCodec, MapsCompareWithoutOrder) {
  const Value a = ParseValue("{\"a\": 1, \"b\": [2]}").value;
  const Value b = ParseValue("{\"b\": [2], \"a\": 1}").value;
  const Value c = ParseValue("{\"b\": [2], \"a\": 2}").value;
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == c);
  // Order still matters on the wire: the bytes follow the written order.
  EXPECT_NE(Encode(a), Encode(b));
}

}  // namespace
}  // namespace engine_standin::script
