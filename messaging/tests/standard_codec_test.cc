#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/standard_codec_serializer.h"
#include "messaging/standard_message_codec.h"
#include "messaging/tests/test_support.h"

namespace vireo {
namespace {

using messaging_test::Bytes;
using messaging_test::StderrCapture;

constexpr char kInvalidRead[] =
    "Invalid read in StandardCodecByteStreamReader";

std::vector<std::uint8_t> Encode(const EncodableValue& value) {
  return *StandardMessageCodec::GetInstance().EncodeMessage(value);
}

// Decodes `bytes`; an empty message still has a non-null pointer.
EncodableValue Decode(const std::vector<std::uint8_t>& bytes) {
  static const std::uint8_t kNothing = 0;
  return *StandardMessageCodec::GetInstance().DecodeMessage(
      bytes.empty() ? &kNothing : bytes.data(), bytes.size());
}

struct EncodeCase {
  const char* name;
  EncodableValue value;
  std::vector<std::uint8_t> bytes;
};

TEST(StandardCodecEncode, WireForms) {
  const EncodeCase cases[] = {
      {"null", EncodableValue(), Bytes({0x00})},
      {"true", EncodableValue(true), Bytes({0x01})},
      {"false", EncodableValue(false), Bytes({0x02})},
      {"int32 7", EncodableValue(7), Bytes({0x03, 0x07, 0, 0, 0})},
      {"int64 7", EncodableValue(std::int64_t{7}),
       Bytes({0x04, 0x07, 0, 0, 0, 0, 0, 0, 0})},
      // Type byte, seven padding bytes to offset 8, then the IEEE bytes.
      {"double 1.0", EncodableValue(1.0),
       Bytes({0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"string", EncodableValue("hi"), Bytes({0x07, 0x02, 'h', 'i'})},
      {"empty string", EncodableValue(""), Bytes({0x07, 0x00})},
      {"byte list, no alignment",
       EncodableValue(std::vector<std::uint8_t>{1, 0xFF}),
       Bytes({0x08, 0x02, 0x01, 0xFF})},
      // Type, count, two padding bytes to offset 4, the element.
      {"int32 list [1]", EncodableValue(std::vector<std::int32_t>{1}),
       Bytes({0x09, 0x01, 0, 0, 0x01, 0, 0, 0})},
      // Padded like a non-empty one, because the reader aligns after every
      // count.
      {"empty int32 list is padded too",
       EncodableValue(std::vector<std::int32_t>{}), Bytes({0x09, 0x00, 0, 0})},
      {"empty double list is padded too",
       EncodableValue(std::vector<double>{}),
       Bytes({0x0B, 0x00, 0, 0, 0, 0, 0, 0})},
      {"int64 list [1]", EncodableValue(std::vector<std::int64_t>{1}),
       Bytes({0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0})},
      {"double list [1.0]", EncodableValue(std::vector<double>{1.0}),
       Bytes({0x0B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"float list [1.0]", EncodableValue(std::vector<float>{1.0f}),
       Bytes({0x0E, 0x01, 0, 0, 0x00, 0x00, 0x80, 0x3F})},
      // The empty list's padding keeps `true` where the reader looks for it.
      {"list [null, [], true]",
       EncodableValue(EncodableList{EncodableValue(),
                                    std::vector<std::int32_t>{}, true}),
       Bytes({0x0C, 0x03, 0x00, 0x09, 0x00, 0, 0, 0, 0x01})},
      // The double inside a list aligns to offsets from the message start:
      // 0C 01 06 ends at offset 3, so five padding bytes follow.
      {"double inside a list", EncodableValue(EncodableList{2.0}),
       Bytes({0x0C, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40})},
      {"map in key order",
       EncodableValue(EncodableMap{{"b", 2}, {"a", true}}),
       Bytes({0x0D, 0x02, 0x07, 0x01, 'a', 0x01, 0x07, 0x01, 'b', 0x03, 0x02,
              0, 0, 0})},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.value), c.bytes);
    StderrCapture capture;
    EXPECT_EQ(Decode(c.bytes), c.value);
    EXPECT_TRUE(capture.TakeLines().empty());
  }
}

TEST(StandardCodecEncode, SizeEscapes) {
  struct SizeCase {
    std::size_t length;
    std::vector<std::uint8_t> prefix;  // type byte and size
  };
  const SizeCase cases[] = {
      {253, Bytes({0x07, 0xFD})},
      {254, Bytes({0x07, 0xFE, 0xFE, 0x00})},
      {65535, Bytes({0x07, 0xFE, 0xFF, 0xFF})},
      {65536, Bytes({0x07, 0xFF, 0x00, 0x00, 0x01, 0x00})},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.length);
    const EncodableValue value(std::string(c.length, 'x'));
    const std::vector<std::uint8_t> bytes = Encode(value);
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
    EXPECT_EQ(Decode(bytes), value);
  }
}

TEST(StandardCodecEncode, CustomValueWritesNullAndReports) {
  StderrCapture capture;
  EXPECT_EQ(Encode(EncodableValue(CustomEncodableValue(3))), Bytes({0x00}));
  EXPECT_EQ(capture.TakeLines(),
            std::vector<std::string>{
                "Unhandled custom type in StandardCodecSerializer::WriteValue. "
                "Custom types require codec extensions."});
}

TEST(StandardCodecRoundTrip, EveryKindNested) {
  const EncodableValue value(EncodableMap{
      {EncodableValue(), EncodableList{true, false, -7, std::int64_t{1} << 40}},
      {3.5, std::vector<std::uint8_t>{0, 255}},
      {"int32s", std::vector<std::int32_t>{-1, 2, 3}},
      {"int64s", std::vector<std::int64_t>{INT64_MIN, INT64_MAX}},
      {"doubles", std::vector<double>{-0.0, 1e300}},
      {"floats", std::vector<float>{0.5f, -2.0f, 3.0f}},
      {EncodableList{1, 2}, EncodableMap{{"nested", EncodableMap{}}}},
  });
  EXPECT_EQ(Decode(Encode(value)), value);
}

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  EncodableValue value;
  int invalid_reads;
};

TEST(StandardCodecDecode, ShortAndOddMessages) {
  const DecodeCase cases[] = {
      {"empty message", {}, EncodableValue(), 1},
      // The reader aligns to offset 4, past the end, before its zero-length
      // read of the elements.
      {"empty int32 list at the end", Bytes({0x09, 0x00}),
       EncodableValue(std::vector<std::int32_t>{}), 1},
      // Without the empty list's padding the stream sits past the end after
      // it: the zero-length read and the third type byte fail, and the third
      // element is null.
      {"list with an unpadded empty list",
       Bytes({0x0C, 0x03, 0x00, 0x09, 0x00, 0x01}),
       EncodableValue(EncodableList{EncodableValue(),
                                    std::vector<std::int32_t>{},
                                    EncodableValue()}),
       2},
      {"short int32 reads as 0", Bytes({0x03, 0x07, 0x00}), EncodableValue(0),
       1},
      {"short double reads as 0", Bytes({0x06, 0, 0, 0, 0, 0, 0, 0, 1}),
       EncodableValue(0.0), 1},
      // The alignment to offset 8 already lies past the two-byte message:
      // nothing beyond it may be read.
      {"double whose padding runs past the end reads as 0", Bytes({0x06, 0}),
       EncodableValue(0.0), 1},
      {"size escape cut short gives count 0", Bytes({0x07, 0xFE, 0x01}),
       EncodableValue(""), 1},
      {"code 5 reads as a string", Bytes({0x05, 0x02, '4', '2'}),
       EncodableValue("42"), 0},
      {"bytes after the value are ignored", Bytes({0x01, 0xFF, 0xFF}),
       EncodableValue(true), 0},
      // A repeated key keeps its first pair.
      {"equivalent map keys keep the first",
       Bytes({0x0D, 0x02, 0x03, 0x01, 0, 0, 0, 0x07, 0x01, 'a',  //
              0x03, 0x01, 0, 0, 0, 0x07, 0x01, 'b'}),
       EncodableValue(EncodableMap{{1, "a"}}), 0},
      {"int32 and int64 keys stay apart",
       Bytes({0x0D, 0x02, 0x03, 0x05, 0, 0, 0, 0x00,  //
              0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x00}),
       EncodableValue(EncodableMap{{5, EncodableValue()},
                                   {std::int64_t{5}, EncodableValue()}}),
       0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    const EncodableValue decoded = Decode(c.bytes);
    EXPECT_EQ(decoded, c.value);
    EXPECT_EQ(capture.TakeLines(),
              std::vector<std::string>(c.invalid_reads, kInvalidRead));
  }
}

TEST(StandardCodecDecode, NullPointerIsNullSilently) {
  StderrCapture capture;
  auto value = StandardMessageCodec::GetInstance().DecodeMessage(nullptr, 5);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsNull());
  EXPECT_TRUE(capture.TakeLines().empty());
}

TEST(StandardCodecDecode, UnknownTypeIsNullAndReportsItsCode) {
  StderrCapture capture;
  EXPECT_TRUE(Decode(Bytes({200})).IsNull());
  // Inside a list the stream stays after the unknown byte: 0x01 is next.
  EXPECT_EQ(Decode(Bytes({0x0C, 0x02, 0x0F, 0x01})),
            EncodableValue(EncodableList{EncodableValue(), true}));
  EXPECT_EQ(capture.TakeLines(),
            (std::vector<std::string>{
                "Unknown type in StandardCodecSerializer::ReadValueOfType: 200",
                "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                "15"}));
}

// A short read is reported once and leaves the value zero-filled, but a
// count larger than the message could hold is never allocated: that value
// reads as empty.
TEST(StandardCodecHostile, ShortReadsZeroFillWithinTheMessageSize) {
  const DecodeCase cases[] = {
      {"string cut short", Bytes({0x07, 0x04, 'a', 'b'}),
       EncodableValue(std::string(4, '\0')), 1},
      {"byte list cut short", Bytes({0x08, 0x03, 1, 2}),
       EncodableValue(std::vector<std::uint8_t>(3, 0)), 1},
      // One element would fit before the alignment but not after it.
      {"float list cut by its alignment", Bytes({0x0E, 0x01, 0, 0, 0x80, 0x3F}),
       EncodableValue(std::vector<float>{0.0f}), 1},
      // Each missing element is a type byte read past the end: null.
      {"list cut short", Bytes({0x0C, 0x02, 0x01}),
       EncodableValue(EncodableList{true, EncodableValue()}), 1},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    EXPECT_EQ(Decode(c.bytes), c.value);
    EXPECT_EQ(capture.TakeLines(),
              std::vector<std::string>(c.invalid_reads, kInvalidRead));
  }
}

TEST(StandardCodecHostile, ImpossibleCountsReadAsEmpty) {
  const DecodeCase cases[] = {
      {"string of 2^32 - 1 bytes",
       Bytes({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), EncodableValue(""), 1},
      {"byte list longer than the message", Bytes({0x08, 0x05, 1, 2}),
       EncodableValue(std::vector<std::uint8_t>{}), 1},
      {"int64 list of 2^32 - 1 elements",
       Bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 2, 3}),
       EncodableValue(std::vector<std::int64_t>{}), 1},
      {"list of 2^32 - 1 values", Bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       EncodableValue(EncodableList{}), 1},
      {"map of 65535 entries", Bytes({0x0D, 0xFE, 0xFF, 0xFF, 0x00, 0x00}),
       EncodableValue(EncodableMap{}), 1},
      // Counts inside one message share its length: after the outer list
      // declares two values of the four bytes, the inner list's three are
      // too many. The outer list's second type byte is then past the end.
      {"nested counts exceed the message together",
       Bytes({0x0C, 0x02, 0x0C, 0x03}),
       EncodableValue(EncodableList{EncodableList{}, EncodableValue()}), 2},
      // Zero filling is bounded by the message size for the whole message:
      // the first short string takes five of its six bytes, so the second
      // one reads as empty. Otherwise many such strings would make a small
      // message hold memory quadratic in its size.
      {"short reads share the message size",
       Bytes({0x0C, 0x02, 0x07, 0x05, 0x07, 0x05}),
       EncodableValue(EncodableList{std::string(5, '\0'), ""}), 2},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    EXPECT_EQ(Decode(c.bytes), c.value);
    EXPECT_EQ(capture.TakeLines(),
              std::vector<std::string>(c.invalid_reads, kInvalidRead));
  }
}

// The bound is the whole message's length, type bytes included: a count up
// to it reads as the short-read rules say, one more reads as empty.
TEST(StandardCodecHostile, CountsUpToTheMessageLengthReadAsShortData) {
  const DecodeCase cases[] = {
      // The two nulls present, then two type bytes read past the end.
      {"list of 4 in 4 bytes", Bytes({0x0C, 0x04, 0x00, 0x00}),
       EncodableValue(EncodableList(4, EncodableValue())), 2},
      {"list of 5 in 4 bytes", Bytes({0x0C, 0x05, 0x00, 0x00}),
       EncodableValue(EncodableList{}), 1},
      // Two entries are four values. The second pair, read past the end, is
      // null: null again and dropped as an equivalent key.
      {"map of 2 in 4 bytes", Bytes({0x0D, 0x02, 0x00, 0x00}),
       EncodableValue(EncodableMap{{EncodableValue(), EncodableValue()}}), 2},
      {"map of 3 in 5 bytes", Bytes({0x0D, 0x03, 0x00, 0x00, 0x00}),
       EncodableValue(EncodableMap{}), 1},
      // Both lists' four values fit the four bytes together.
      {"nested counts at the message length", Bytes({0x0C, 0x02, 0x0C, 0x02}),
       EncodableValue(EncodableList{EncodableList(2, EncodableValue()),
                                    EncodableValue()}),
       3},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    EXPECT_EQ(Decode(c.bytes), c.value);
    EXPECT_EQ(capture.TakeLines(),
              std::vector<std::string>(c.invalid_reads, kInvalidRead));
  }
}

TEST(StandardCodecHostile, LargeWellFormedListStillDecodes) {
  const EncodableValue value(EncodableList(1000, EncodableValue()));
  StderrCapture capture;
  EXPECT_EQ(Decode(Encode(value)), value);
  EXPECT_TRUE(capture.TakeLines().empty());
}

std::vector<std::uint8_t> NestedLists(int depth) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(0x0C);  // list
    bytes.push_back(0x01);  // of one element
  }
  bytes.push_back(0x00);  // innermost: null
  return bytes;
}

EncodableValue NestedValue(int depth) {
  EncodableValue value;
  for (int i = 0; i < depth; ++i) value = EncodableList{std::move(value)};
  return value;
}

// At the bound the list that would go one level deeper reads as null, like
// an unknown type, and every enclosing list still closes: a message nested
// deeper than the bound decodes as the bound's deepest value.
TEST(StandardCodecHostile, NestingIsBounded) {
  constexpr int kMax = StandardCodecSerializer::kMaxNestingDepth;
  const std::string depth_line =
      "Maximum nesting depth exceeded in "
      "StandardCodecSerializer::ReadValueOfType: " +
      std::to_string(kMax);
  {
    StderrCapture capture;
    EXPECT_EQ(Decode(NestedLists(kMax)), NestedValue(kMax));
    EXPECT_TRUE(capture.TakeLines().empty());
  }
  for (int depth : {kMax + 1, 100000}) {
    SCOPED_TRACE(depth);
    StderrCapture capture;
    EXPECT_EQ(Decode(NestedLists(depth)), NestedValue(kMax));
    EXPECT_EQ(capture.TakeLines(), std::vector<std::string>{depth_line});
  }
  // Maps count towards the same bound: {null: {null: ...}}.
  std::vector<std::uint8_t> maps;
  for (int i = 0; i < 5000; ++i) maps.insert(maps.end(), {0x0D, 0x01, 0x00});
  StderrCapture capture;
  Decode(maps);
  EXPECT_EQ(capture.TakeLines().front(), depth_line);
}

// An extension that maps a point to code 200 and back.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class PointSerializer : public StandardCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value,
                  ByteStreamWriter* stream) const override {
    const auto* custom = value.GetIf<CustomEncodableValue>();
    if (custom != nullptr && custom->Holds<Point>()) {
      const Point& point = custom->Get<Point>();
      stream->WriteByte(200);
      StandardCodecSerializer::WriteValue(EncodableList{point.x, point.y},
                                          stream);
      return;
    }
    StandardCodecSerializer::WriteValue(value, stream);
  }
  EncodableValue ReadValueOfType(std::uint8_t type,
                                 ByteStreamReader* stream) const override {
    if (type != 200) return StandardCodecSerializer::ReadValueOfType(type, stream);
    const EncodableList list = ReadValue(stream).Get<EncodableList>();
    return CustomEncodableValue(
        Point{list.at(0).Get<std::int32_t>(), list.at(1).Get<std::int32_t>()});
  }
};

TEST(StandardCodecExtension, NestedValuesPassThroughTheOverrides) {
  const PointSerializer serializer;
  const StandardMessageCodec& codec = StandardMessageCodec::GetInstance(&serializer);
  EXPECT_EQ(&codec, &StandardMessageCodec::GetInstance(&serializer));
  EXPECT_NE(&codec, &StandardMessageCodec::GetInstance());
  EXPECT_EQ(&StandardMessageCodec::GetInstance(),
            &StandardMessageCodec::GetInstance(
                &StandardCodecSerializer::GetInstance()));

  const EncodableValue value(EncodableMap{
      {"points", EncodableList{CustomEncodableValue(Point{1, 2}),
                               CustomEncodableValue(Point{-3, 4})}}});
  const auto bytes = codec.EncodeMessage(value);
  const auto decoded = codec.DecodeMessage(bytes->data(), bytes->size());
  const auto& points =
      decoded->Get<EncodableMap>().at(EncodableValue("points")).Get<EncodableList>();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].Get<CustomEncodableValue>().Get<Point>().x, -3);
  EXPECT_EQ(points[1].Get<CustomEncodableValue>().Get<Point>().y, 4);
}

// An extension whose code 201 holds two values, read one after the other
// outside any list.
class PairSerializer : public StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(std::uint8_t type,
                                 ByteStreamReader* stream) const override {
    if (type != 201) return StandardCodecSerializer::ReadValueOfType(type, stream);
    EncodableValue first = ReadValue(stream);
    EncodableValue second = ReadValue(stream);
    return EncodableList{std::move(first), std::move(second)};
  }
};

// What an extension reads of one message shares that message's bounds, as
// the values of one list do: otherwise a message of many short strings read
// one by one would hold memory quadratic in its size.
TEST(StandardCodecExtension, ReadsOfOneMessageShareItsBounds) {
  const PairSerializer serializer;
  // Each string declares the whole message's five bytes; the first one's
  // zero filling takes them all.
  const auto bytes = Bytes({201, 0x07, 0x05, 0x07, 0x05});
  StderrCapture capture;
  const auto decoded = StandardMessageCodec::GetInstance(&serializer)
                           .DecodeMessage(bytes.data(), bytes.size());
  EXPECT_EQ(*decoded, EncodableValue(EncodableList{std::string(5, '\0'), ""}));
  EXPECT_EQ(capture.TakeLines(), std::vector<std::string>(2, kInvalidRead));
}

}  // namespace
}  // namespace vireo
