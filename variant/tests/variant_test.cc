#include "variant/variant.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using testing::LogCapture;
using ::testing::ElementsAre;

// Names a case in failure output.
std::string WriteDescription(const Variant& value) {
  // ToText of a container or Null is empty, so for those cases only the type label shows.
  return std::string(Variant::TypeLabel(value.type())) + " " +
         value.ToText().get_text();
}

// Text of up to 15 characters is stored as SmallString and 16 or more as MutableString. A literal
// stays StaticString, and MutableStringFromText gives MutableString even for short text.
TEST(VariantTest, TextKindDependsOnLengthAndOrigin) {
  const std::string fifteen(15, 'x');
  const std::string sixteen(16, 'x');
  EXPECT_EQ(Variant(fifteen).type(), Variant::kTypeSmallString);
  EXPECT_EQ(Variant(sixteen).type(), Variant::kTypeMutableString);
  EXPECT_EQ(Variant("literal").type(), Variant::kTypeStaticString);
  EXPECT_EQ(Variant::MutableStringFromText("short").type(),
            Variant::kTypeMutableString);
  EXPECT_STREQ(Variant(sixteen).get_text(), sixteen.c_str());
}

// Copying a MutableString picks the kind from its length again. A 10-character one becomes
// SmallString yet stays equal to the original.
TEST(VariantTest, CopyOfShortMutableStringIsSmallStringAndEqual) {
  Variant original = Variant::MutableStringFromText("ten chars!");
  Variant copy(original);
  EXPECT_EQ(copy.type(), Variant::kTypeSmallString);
  EXPECT_EQ(copy, original);
  // Only the text up to the first NUL is the value.
  Variant with_nul =
      Variant::MutableStringFromText(std::string("abc\0defghijklmnopq", 19));
  // The 19 bytes count as only the 3 characters before the NUL, so the copy fits a SmallString.
  EXPECT_EQ(Variant(with_nul).type(), Variant::kTypeSmallString);
  EXPECT_EQ(with_nul, Variant("abc"));
}

// Copies duplicate nested containers and blob bytes, so changing the copy leaves the original
// unchanged.
TEST(VariantTest, DeepCopyAndMove) {
  uint8_t bytes[] = {1, 2, 3};
  Variant tree(std::vector<Variant>{
      Variant(std::string(20, 'l')), Variant::FromMutableBlob(bytes, 3),
      Variant(std::map<Variant, Variant>{{1, "one"}})});
  Variant copy = tree;
  EXPECT_EQ(copy, tree);
  // Different addresses show the blob bytes were copied, not shared.
  EXPECT_NE(copy.get_vector()[1].get_blob_bytes(),
            tree.get_vector()[1].get_blob_bytes());
  copy.get_vector()[2].get_map()[Variant(2)] = "two";
  EXPECT_FALSE(copy == tree);

  Variant moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT: the source is Null by contract
  EXPECT_EQ(moved.get_vector().size(), 3u);

  // Assigning a value its own element must not read freed memory.
  moved = moved.get_vector()[2];
  EXPECT_EQ(moved.get_map().size(), 2u);
  // Here the source is moved rather than copied out of the target's own map. The result is that
  // entry's text.
  moved = std::move(moved.get_map()[Variant(1)]);
  EXPECT_STREQ(moved.get_text(), "one");
  // Self-assignment through a reference must leave the text intact.
  Variant& self = moved;
  moved = self;
  EXPECT_STREQ(moved.get_text(), "one");
}

// Reset gives the zero value of the requested type, whatever was held before. For a vector, Reset
// clears the existing vector in place, so its address stays the same.
TEST(VariantTest, ResetGivesEmptyPayloadAndKeepsContainers) {
  struct Case {
    Variant::InternalType type;
    Variant expected;
  } cases[] = {
      {Variant::kTypeInt64, Variant(0)},
      {Variant::kTypeDouble, Variant(0.0)},
      {Variant::kTypeBool, Variant(false)},
      {Variant::kTypeStaticString, Variant("")},
      {Variant::kTypeSmallString, Variant("")},
      {Variant::kTypeVector, Variant::EmptyVector()},
      {Variant::kTypeMap, Variant::EmptyMap()},
  };
  for (const Case& c : cases) {
    Variant value(std::string(30, 'z'));
    value.Reset(c.type);
    EXPECT_EQ(value.type(), c.type) << Variant::TypeLabel(c.type);
    EXPECT_EQ(value, c.expected) << Variant::TypeLabel(c.type);
  }
  Variant vector(std::vector<Variant>{1, 2});
  const std::vector<Variant>* kept = &vector.get_vector();
  vector.Reset(Variant::kTypeVector);
  EXPECT_EQ(&vector.get_vector(), kept);
  EXPECT_TRUE(vector.get_vector().empty());
}

// The false cases are Null, zeros including -0.0, false, empty text, the exact text false, and
// empty containers and blobs. Other text, including FALSE and 0, gives true, as do NaN and any
// non-empty container or blob.
TEST(VariantTest, ToBool) {
  const uint8_t byte = 0;
  struct Case {
    Variant value;
    bool expected;
  } cases[] = {
      {Variant(), false},
      {Variant(0), false},
      {Variant(0.0), false},
      {Variant(-0.0), false},
      {Variant(false), false},
      {Variant(""), false},
      {Variant("false"), false},
      {Variant::EmptyVector(), false},
      {Variant::EmptyMap(), false},
      {Variant::FromMutableBlob(nullptr, 0), false},
      {Variant("FALSE"), true},
      {Variant("0"), true},
      {Variant(" "), true},
      {Variant(std::numeric_limits<double>::quiet_NaN()), true},
      {Variant(std::vector<Variant>{Variant()}), true},
      {Variant::FromStaticBlob(&byte, 1), true},
  };
  for (const Case& c : cases) {
    Variant result = c.value.ToBool();
    ASSERT_TRUE(result.is_bool());
    EXPECT_EQ(result.get_bool(), c.expected)
        << Variant::TypeLabel(c.value.type());
  }
}

TEST(VariantTest, ToInt64AndToDouble) {
  struct Case {
    Variant value;
    int64_t expected_int;
    double expected_double;
  } cases[] = {
      {Variant(" 42abc"), 42, 42.0},
      {Variant("abc"), 0, 0.0},
      {Variant(3.99), 3, 3.99},
      {Variant(-3.99), -3, -3.99},
      {Variant(true), 1, 1.0},
      {Variant("0x10"), 0, 16.0},
      {Variant("99999999999999999999"), INT64_MAX, 1e20},
      {Variant("-99999999999999999999"), INT64_MIN, -1e20},
      {Variant(1e300), INT64_MIN, 1e300},
      {Variant(), 0, 0.0},
      {Variant::EmptyVector(), 0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.ToInt64().get_int64(), c.expected_int)
        << WriteDescription(c.value);
    EXPECT_EQ(c.value.ToDouble().get_double(), c.expected_double);
  }
  EXPECT_EQ(Variant(std::numeric_limits<double>::quiet_NaN()).ToInt64(),
            Variant(INT64_MIN));
}

// Integers become their digits, and the length of that text chooses SmallString or MutableString.
// Doubles always get 16 decimals. true and values without text come back as StaticString.
TEST(VariantTest, ToText) {
  struct Case {
    Variant value;
    const char* expected;
    Variant::InternalType type;
  } cases[] = {
      {Variant(INT64_MIN), "-9223372036854775808", Variant::kTypeMutableString},
      {Variant(5), "5", Variant::kTypeSmallString},
      {Variant(0.1), "0.1000000000000000", Variant::kTypeMutableString},
      {Variant(1.5), "1.5000000000000000", Variant::kTypeMutableString},
      {Variant(true), "true", Variant::kTypeStaticString},
      {Variant(), "", Variant::kTypeStaticString},
      {Variant::EmptyMap(), "", Variant::kTypeStaticString},
  };
  for (const Case& c : cases) {
    Variant text = c.value.ToText();
    EXPECT_STREQ(text.get_text(), c.expected);
    EXPECT_EQ(text.type(), c.type) << c.expected;
  }
  // 1e100 needs 118 characters with 16 decimals: cut to 63.
  Variant big = Variant(1e100).ToText();
  EXPECT_EQ(std::string(big.get_text()).size(), 63u);
  EXPECT_EQ(std::string(big.get_text()).substr(0, 5), "10000");
}

// Strings compare by text whatever their kind, and blobs by length and bytes whatever their
// origin. Int64, Double and Bool never equal each other. 0.0 equals -0.0, and NaN is unequal to
// itself.
TEST(VariantTest, EqualityByFamily) {
  EXPECT_EQ(Variant("abc"), Variant(std::string("abc")));
  EXPECT_EQ(Variant("abc"), Variant::MutableStringFromText("abc"));
  EXPECT_EQ(Variant(0.0), Variant(-0.0));
  EXPECT_FALSE(Variant(1) == Variant(1.0));
  EXPECT_FALSE(Variant(0) == Variant(false));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(Variant(nan) == Variant(nan));
  const uint8_t bytes[] = {7, 8};
  const uint8_t same[] = {7, 8};
  EXPECT_EQ(Variant::FromStaticBlob(bytes, 2), Variant::FromMutableBlob(same, 2));
  EXPECT_FALSE(Variant::FromStaticBlob(bytes, 2) ==
               Variant::FromStaticBlob(bytes, 1));
}

// Keys sort first by family (Int64, then Double, then Bool, then strings) and only then by value
// within the family.
TEST(VariantTest, MapKeyOrder) {
  std::map<Variant, Variant> map;
  map[Variant("a")] = 1;
  map[Variant(false)] = 2;
  map[Variant(1.0)] = 3;
  map[Variant(5)] = 4;
  map[Variant(100)] = 5;
  map[Variant(-1.0e9)] = 6;
  std::vector<Variant> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  // Every Int64 sorts before every Double, whatever the numbers.
  EXPECT_THAT(keys, ElementsAre(Variant(5), Variant(100), Variant(-1.0e9),
                                Variant(1.0), Variant(false), Variant("a")));

  // A StaticString key and a SmallString key of the same text are one key.
  map[Variant(std::string("a"))] = 7;
  // The std::string key matched the literal's key, so the count stays 6 and the stored value was
  // replaced.
  EXPECT_EQ(map.size(), 6u);
  EXPECT_EQ(map[Variant("a")], Variant(7));
}

// Null sorts below everything else. Strings sort before vectors, and maps before blobs. Strings
// compare as unsigned bytes, with a prefix first. Vectors and maps compare entry by entry, keys
// before values, with a shorter prefix first. Blobs compare by length before bytes, so 09 sorts
// below 01 00.
TEST(VariantTest, OrderWithinFamilies) {
  struct Case {
    Variant smaller;
    Variant larger;
  } cases[] = {
      {Variant(), Variant(INT64_MIN)},
      {Variant(false), Variant(true)},
      {Variant("ab"), Variant("abc")},
      {Variant("z"), Variant("\xC3\xA9")},  // unsigned byte order
      {Variant("zzz"), Variant::EmptyVector()},
      {Variant(std::vector<Variant>{1, 2}), Variant(std::vector<Variant>{1, 3})},
      {Variant(std::vector<Variant>{1}), Variant(std::vector<Variant>{1, 0})},
      {Variant(std::map<Variant, Variant>{{1, 9}}),
       Variant(std::map<Variant, Variant>{{2, 0}})},
      {Variant(std::map<Variant, Variant>{{1, 1}}),
       Variant(std::map<Variant, Variant>{{1, 2}})},
      {Variant::EmptyMap(), Variant::FromMutableBlob(nullptr, 0)},
      {Variant::FromMutableBlob("\x09", 1), Variant::FromMutableBlob("\x01\x00", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.smaller < c.larger) << WriteDescription(c.smaller);
    EXPECT_FALSE(c.larger < c.smaller) << WriteDescription(c.smaller);
  }
  // Null is not less than itself, so the order stays strict.
  EXPECT_FALSE(Variant() < Variant());
}

// NaN sorts after every other double. As a map key it neither matches nor displaces 1.0 or 2.0,
// and it ends up last.
TEST(VariantTest, NaNKeyDoesNotReplaceOtherDoubleKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(Variant(nan) < Variant(1.0));
  EXPECT_TRUE(Variant(1.0) < Variant(nan));
  std::map<Variant, Variant> map{{1.0, "one"}, {2.0, "two"}};
  map[Variant(nan)] = "nan";
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[Variant(1.0)], Variant("one"));
  EXPECT_EQ(map.rbegin()->second, Variant("nan"));
}

// A wrong-type accessor logs the failed condition as an error and the expected and actual types as
// an assert. It then returns a neutral value: 0, empty text, length 0 or an empty map.
TEST(VariantTest, WrongTypeAccessorsLogAndReturnNeutralValues) {
  LogCapture log;
  Variant text("x");
  EXPECT_EQ(text.get_int64(), 0);
  EXPECT_THAT(log.At(kLogLevelError),
              ElementsAre("this->type_ == static_cast<InternalType>(type)"));
  EXPECT_THAT(log.At(kLogLevelAssert),
              ElementsAre("Expected Variant to be of type Int64, but it was "
                          "of type StaticString."));
  log.Clear();
  EXPECT_STREQ(Variant(1.5).get_text(), "");
  EXPECT_THAT(log.At(kLogLevelError), ElementsAre("is_string()"));
  EXPECT_THAT(log.At(kLogLevelAssert),
              ElementsAre("Expected Variant to be a String, but it was of "
                          "type Double."));
  log.Clear();
  EXPECT_EQ(Variant(std::string("small")).get_blob_length(), 0u);
  EXPECT_THAT(log.At(kLogLevelAssert),
              ElementsAre("Expected Variant to be a Blob, but it was of type "
                          "SmallString."));
  log.Clear();
  EXPECT_TRUE(text.get_map().empty());
  // TypeLabel of an out-of-range type index gives empty text and logs its range check.
  EXPECT_STREQ(Variant::TypeLabel(11), "");
  EXPECT_THAT(log.At(kLogLevelAssert),
              ElementsAre("Expected Variant to be of type Map, but it was of "
                          "type StaticString.",
                          "type >= 0 && type < num_variant_types"));
}

}  // namespace
}  // namespace nimbus
