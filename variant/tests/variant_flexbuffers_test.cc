#include "variant/variant_flexbuffers.h"

#include <cstring>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nimbus_app/tests/log_capture.h"
#include "variant/flexbuffer_checker.h"

namespace nimbus {
namespace {

using testing::LogCapture;
using ::testing::ElementsAre;

using Map = std::map<Variant, Variant>;
using Vector = std::vector<Variant>;

Variant RoundTrip(const Variant& value) {
  std::vector<uint8_t> bytes = EncodeFlexbuffer(value);
  EXPECT_FALSE(bytes.empty());
  return DecodeFlexbuffer(bytes.data(), bytes.size());
}

TEST(VariantFlexbuffersTest, RoundTripKeepsValues) {
  Variant cases[] = {
      Variant(),
      Variant(true),
      Variant(INT64_MIN),
      Variant(int64_t{300}),
      Variant(0.5),  // fits a float
      Variant(0.1),  // needs a double
      Variant(1e300),
      Variant(std::numeric_limits<double>::infinity()),
      Variant(std::string(40, 's')),
      Variant(Vector{1, "x", Vector{}, Map{}}),
      Variant(Map{{"b", Vector{2.5}}, {"a", Map{{"z", false}}}}),
  };
  for (const Variant& value : cases) {
    EXPECT_EQ(RoundTrip(value), value) << Variant::TypeLabel(value.type());
  }
  // Strings come back as MutableString whatever their length.
  EXPECT_EQ(RoundTrip(Variant("s")).type(), Variant::kTypeMutableString);
}

TEST(VariantFlexbuffersTest, MapKeysBecomeTheirText) {
  Variant decoded = RoundTrip(Variant(Map{{10, "ten"}, {9, "nine"}, {true, 1}}));
  ASSERT_TRUE(decoded.is_map());
  std::vector<std::string> keys;
  for (const auto& entry : decoded.get_map()) {
    EXPECT_EQ(entry.first.type(), Variant::kTypeMutableString);
    keys.push_back(entry.first.get_text());
  }
  EXPECT_THAT(keys, ElementsAre("10", "9", "true"));
  EXPECT_EQ(decoded.get_map().at(Variant("9")), Variant("nine"));
}

TEST(VariantFlexbuffersTest, BareMapAndVectorRoots) {
  Map map{{"k", 1}};
  Vector vector{1, 2};
  EXPECT_EQ(EncodeFlexbufferMap(map), EncodeFlexbuffer(Variant(map)));
  EXPECT_EQ(EncodeFlexbufferVector(vector), EncodeFlexbuffer(Variant(vector)));
}

TEST(VariantFlexbuffersTest, EncodeFailuresGiveEmptyBytes) {
  struct Case {
    Variant value;
    const char* message;
  } cases[] = {
      {Variant(Map{{Variant::EmptyMap(), 1}}),
       "Variants of non-fundamental types may not be used as map keys."},
      {Variant(Vector{Vector{Variant::FromStaticBlob("b", 1)}}),
       "Variants containing blobs are not supported."},
      {Variant(Map{{"k", Variant::FromMutableBlob(nullptr, 3)}}),
       "Variants containing blobs are not supported."},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_TRUE(EncodeFlexbuffer(c.value).empty());
    EXPECT_THAT(log.At(kLogLevelError), ElementsAre(c.message));
  }
}

TEST(VariantFlexbuffersTest, DecodesReaderOnlyTypes) {
  flexbuffers::Builder builder;
  builder.Map([&]() {
    builder.Blob("key_blob", "\x01\x02", 2);
    builder.UInt("big", UINT64_MAX);
    builder.Vector("typed", std::vector<int>{4, 5, 6}.data(), 3);
    builder.IndirectFloat("f", 0.25f);
  });
  builder.Finish();
  LogCapture log;
  Variant decoded = DecodeFlexbuffer(flexbuffers::GetRoot(builder.GetBuffer()));
  EXPECT_EQ(decoded, Variant(Map{{"big", -1},
                                 {"f", 0.25},
                                 {"key_blob", Variant()},
                                 {"typed", Vector{4, 5, 6}}}));
  EXPECT_THAT(log.At(kLogLevelError),
              ElementsAre("Flexbuffers containing blobs are not supported."));
}

TEST(VariantFlexbuffersTest, OutsideBytesAreCheckedBeforeReading) {
  std::vector<uint8_t> good =
      EncodeFlexbuffer(Variant(Map{{"list", Vector{"abc", 1}}}));
  LogCapture log;
  // Every truncation must be rejected or decode without reading outside.
  for (size_t size = 0; size < good.size(); ++size) {
    DecodeFlexbuffer(good.data(), size);
  }
  const uint8_t cases[][6] = {
      // vector offset 200 points before the buffer start
      {200, 0x28, 1, 0, 0, 0},
      // root byte width 3 is not a width
      {0, 0, 0, 0, 0x04, 3},
      // string of length 250 with only 2 bytes in the buffer
      {250, 'a', 0, 1, 0x14, 1},
  };
  for (const auto& bytes : cases) {
    EXPECT_TRUE(DecodeFlexbuffer(bytes, sizeof(bytes)).is_null());
  }
  // A vector that holds itself twice is refused at the depth limit instead
  // of recursing without end. Layout: size 2, two offsets back to the
  // vector, two type bytes (vector, width 1), root offset, root type, width.
  const uint8_t cyclic[] = {2, 0, 1, 0x28, 0x28, 4, 0x28, 1};
  EXPECT_TRUE(DecodeFlexbuffer(cyclic, sizeof(cyclic)).is_null());
  EXPECT_FALSE(log.At(kLogLevelError).empty());
}

TEST(VariantFlexbuffersTest, OutsideBytesNestAtMostToTheDepthLimit) {
  // A number inside `vectors` vectors lies that deep below the root.
  for (int vectors : {kMaxFlexbufferDepth, kMaxFlexbufferDepth + 1}) {
    SCOPED_TRACE(vectors);
    Variant value(int64_t{7});
    for (int i = 0; i < vectors; ++i) value = Variant(Vector{value});
    std::vector<uint8_t> bytes = EncodeFlexbuffer(value);
    LogCapture log;
    const Variant decoded = DecodeFlexbuffer(bytes.data(), bytes.size());
    if (vectors <= kMaxFlexbufferDepth) {
      EXPECT_EQ(decoded, value);
      EXPECT_TRUE(log.At(kLogLevelError).empty());
    } else {
      EXPECT_TRUE(decoded.is_null());
      EXPECT_EQ(log.At(kLogLevelError).size(), 1u);
    }
  }
}

}  // namespace
}  // namespace nimbus
