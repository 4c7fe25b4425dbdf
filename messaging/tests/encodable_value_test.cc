/*
 * Tests EncodableValue's ordering, its use as an EncodableMap key, deep copying, ToDebugString
 * text, errors from typed access and which alternative a constructor picks. The order cases expect
 * the variant index to decide first and the contents only between equal indices: unsigned bytes
 * for strings, a prefix before the longer sequence, the first differing element before length, and
 * keys before values in maps. The equivalence cases pin down the zero and NaN doubles, and the map
 * tests show how kinds and custom values behave as keys.
 */
#include "messaging/encodable_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "messaging/tests/test_support.h"

namespace vireo {
namespace {

// One pair for both order tests: before should sort first, or neither should for the equivalent
// pairs.
struct OrderCase {
  const char* name;
  EncodableValue before;
  EncodableValue after;
};

// Each pair is checked both ways, so a case passes only if the order between them is strict.
TEST(EncodableValueOrder, OrdersByIndexThenContents) {
  // Compared as unsigned bytes, "\xFF" sorts after "\x01"; a signed char comparison would put it
  // first.
  const std::string ff_string = "\xFF";
  // In "double list skips NaN pairs", NaN is neither less nor greater than NaN, so the second
  // elements, 1.0 and 2.0, decide.
  const OrderCase cases[] = {
      {"null before bool", EncodableValue(), EncodableValue(false)},
      {"int32 before int64 whatever the number", EncodableValue(100),
       EncodableValue(std::int64_t{-100})},
      {"string before any list", EncodableValue("zzz"),
       EncodableValue(std::vector<std::uint8_t>{})},
      {"false before true", EncodableValue(false), EncodableValue(true)},
      {"signed int32", EncodableValue(-1), EncodableValue(1)},
      {"signed int64", EncodableValue(std::int64_t{-5}),
       EncodableValue(std::int64_t{3})},
      {"double", EncodableValue(-0.5), EncodableValue(0.25)},
      {"string by unsigned byte", EncodableValue("\x01"),
       EncodableValue(ff_string)},
      {"string prefix first", EncodableValue("ab"), EncodableValue("abc")},
      {"byte list by unsigned byte",
       EncodableValue(std::vector<std::uint8_t>{0x01}),
       EncodableValue(std::vector<std::uint8_t>{0xFF})},
      {"int32 list prefix first", EncodableValue(std::vector<std::int32_t>{1}),
       EncodableValue(std::vector<std::int32_t>{1, -9})},
      {"double list skips NaN pairs",
       EncodableValue(std::vector<double>{NAN, 1.0}),
       EncodableValue(std::vector<double>{NAN, 2.0})},
      {"float list", EncodableValue(std::vector<float>{1.0f}),
       EncodableValue(std::vector<float>{1.5f})},
      {"list [1, 2] after [1, 1, 9]", EncodableValue(EncodableList{1, 1, 9}),
       EncodableValue(EncodableList{1, 2})},
      {"list [1, 2] before [1, 2, 0]", EncodableValue(EncodableList{1, 2}),
       EncodableValue(EncodableList{1, 2, 0})},
      {"map by key first", EncodableValue(EncodableMap{{1, 9}}),
       EncodableValue(EncodableMap{{2, 0}})},
      {"map by value on equal keys", EncodableValue(EncodableMap{{1, 0}}),
       EncodableValue(EncodableMap{{1, 9}})},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.before < c.after);
    EXPECT_FALSE(c.after < c.before);
  }
}

// Neither value of a pair is less: 0.0 and -0.0 compare equal, and NaN is neither below nor above
// 1.0.
TEST(EncodableValueOrder, EquivalentPairs) {
  const OrderCase cases[] = {
      {"nulls", EncodableValue(), EncodableValue()},
      {"zero and negative zero", EncodableValue(0.0), EncodableValue(-0.0)},
      {"NaN and a number", EncodableValue(std::nan("")), EncodableValue(1.0)},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.before < c.after);
    EXPECT_FALSE(c.after < c.before);
  }
}

// int32 5, int64 5 and the string "5" are three keys, and iteration follows the index order null,
// int32, int64, string, not the insertion order.
TEST(EncodableValueMap, KeysOfDifferentKindsAreDistinctAndOrdered) {
  EncodableMap map;
  map[EncodableValue("5")] = 1;
  map[EncodableValue(std::int64_t{5})] = 2;
  map[EncodableValue(5)] = 3;
  map[EncodableValue()] = 4;
  ASSERT_EQ(map.size(), 4u);
  std::vector<std::size_t> indices;
  for (const auto& [key, value] : map) indices.push_back(key.index());
  EXPECT_EQ(indices, (std::vector<std::size_t>{
                         EncodableValue::kNull, EncodableValue::kInt32,
                         EncodableValue::kInt64, EncodableValue::kString}));
}

// A custom key is found only through the object stored in the map: equal contents miss, and so
// does a copy of the key.
TEST(EncodableValueMap, CustomKeyIsFoundOnlyThroughItsOwnObject) {
  EncodableMap map;
  map[EncodableValue(CustomEncodableValue(7))] = "seven";
  const EncodableValue same_contents(CustomEncodableValue(7));
  EXPECT_EQ(map.find(same_contents), map.end());
  EXPECT_EQ(map.find(map.begin()->first), map.begin());
  const EncodableValue copy = map.begin()->first;
  EXPECT_EQ(map.find(copy), map.end());
}

// A copy shares nothing with its source: changing a nested list in the copy leaves the source's
// text unchanged.
TEST(EncodableValueCopy, CopyOfNestedMapIsIndependent) {
  EncodableValue source(EncodableMap{
      {"list", EncodableList{1, EncodableList{"deep"}}},
  });
  EncodableValue copy = source;
  // operator[] and Get return references, so the changes below go into copy itself.
  auto& inner = copy.Get<EncodableMap>()[EncodableValue("list")]
                    .Get<EncodableList>()[1]
                    .Get<EncodableList>();
  inner.push_back("added");
  inner[0] = "changed";
  EXPECT_EQ(ToDebugString(source), R"({"list": [1, ["deep"]]})");
  EXPECT_EQ(ToDebugString(copy), R"({"list": [1, ["changed", "added"]]})");
}

// The expected text keeps kinds apart: L for int64, .0 for whole doubles, the element type before
// typed lists and <custom> for custom values; quotes, backslashes and control bytes are escaped.
TEST(EncodableValueDebugString, KindsStayApartAndTextIsEscaped) {
  const struct {
    const char* name;
    EncodableValue value;
    std::string text;
  } cases[] = {
      {"int64", EncodableValue(std::int64_t{5}), "5L"},
      {"whole double", EncodableValue(1.0), "1.0"},
      {"typed list", EncodableValue(std::vector<float>{0.5f}), "float[0.5]"},
      {"custom", EncodableValue(CustomEncodableValue(3)), "<custom>"},
      {"quote and backslash", EncodableValue("a\"\\"), R"("a\"\\")"},
      // The control bytes at both ends of their range, then DEL.
      {"control bytes", EncodableValue(std::string("\x00\x1F", 2)),
       R"("\x00\x1F")"},
      {"DEL", EncodableValue("\x7F"), R"("\x7F")"},
      // The printable ends and UTF-8 (here "é") stay as they are.
      {"printable", EncodableValue(" ~\xC3\xA9"), "\" ~\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToDebugString(c.value), c.text) << c.name;
  }
}

// A wrong kind raises std::bad_variant_access from EncodableValue and std::bad_any_cast from
// CustomEncodableValue, and each what() text is compared exactly.
TEST(EncodableValueAccess, WrongKindRaisesWithItsText) {
  const EncodableValue number(5);
  try {
    number.Get<std::string>();
    FAIL() << "no error";
  } catch (const std::bad_variant_access& error) {
    EXPECT_STREQ(error.what(), "bad variant access");
  }
  const CustomEncodableValue custom(std::string("held"));
  EXPECT_EQ(custom.Get<std::string>(), "held");
  EXPECT_TRUE(custom.Holds<std::string>());
  try {
    custom.Get<int>();
    FAIL() << "no error";
  } catch (const std::bad_any_cast& error) {
    EXPECT_STREQ(error.what(), "Bad any_cast");
  }
}

// A string literal must become a string, not a bool through the pointer conversion, and 7 must
// become int32, not int64.
TEST(EncodableValueConstruction, LiteralsPickTheExpectedAlternative) {
  EXPECT_EQ(EncodableValue("text").index(), EncodableValue::kString);
  EXPECT_EQ(EncodableValue(7).index(), EncodableValue::kInt32);
  EXPECT_EQ(EncodableValue(std::int64_t{7}).index(), EncodableValue::kInt64);
  EXPECT_EQ(EncodableValue(true).index(), EncodableValue::kBool);
  EXPECT_EQ(EncodableValue(1.5).index(), EncodableValue::kDouble);
  EXPECT_TRUE(EncodableValue().IsNull());
  // A null pointer is the null value, whichever way it is written.
  const EncodableValue from_nullptr = nullptr;
  EXPECT_TRUE(from_nullptr.IsNull());
  const char* no_text = nullptr;
  EXPECT_TRUE(EncodableValue(no_text).IsNull());
  EncodableValue assigned("text");
  assigned = nullptr;
  EXPECT_TRUE(assigned.IsNull());
}

}  // namespace
}  // namespace vireo
