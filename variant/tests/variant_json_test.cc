/*
 * Tests the JSON writer and reader on Variant trees: compact and pretty text, number and string
 * formatting, key order, failures, and a write-then-parse round trip. Each case compares exact
 * text, and LogCapture collects the errors that failing writes log.
 */
#include "variant/variant_json.h"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using testing::LogCapture;
using ::testing::ElementsAre;

using Map = std::map<Variant, Variant>;
using Vector = std::vector<Variant>;

TEST(VariantJsonTest, CompactValues) {
  struct Case {
    Variant value;
    const char* expected;
  } cases[] = {
      {Variant(), "null"},
      {Variant(true), "true"},
      {Variant(INT64_MIN), "-9223372036854775808"},
      {Variant(1.5), "1.5"},
      {Variant(0.1), "0.10000000000000001"},
      {Variant(100.0), "100"},
      {Variant(1e21), "1e+21"},
      {Variant(1e-5), "1.0000000000000001e-05"},
      {Variant(std::numeric_limits<double>::infinity()), "inf"},
      {Variant::EmptyVector(), "[]"},
      {Variant::EmptyMap(), "{}"},
      {Variant(Map{{true, Variant()}}), "{\"true\":null}"},
      // Keys go through ToText, so numbers become strings.
      {Variant(Map{{5, 1}, {1.5, 2}, {"k", Vector{1, "a", Vector{}}}}),
       "{\"5\":1,\"1.5000000000000000\":2,\"k\":[1,\"a\",[]]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteJson(c.value), c.expected);
}

TEST(VariantJsonTest, StringEscapes) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain text ~", "\"plain text ~\""},
      {"\xC3\xA9", "\"\\u00E9\""},                   // é
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},    // U+1F600
      {"a\tb\n\"\\\b\f\r", "\"a\\tb\\n\\\"\\\\\\b\\f\\r\""},
      {"\xFF", "\"\\xFF\""},                         // not UTF-8
      {"\x01", "\"\\u0001\""},
      {"\x1F", "\"\\u001F\""},                       // the last control byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteJson(Variant(c.text)), c.expected) << c.text;
  }
}

// Output follows std::map key order, so heartbeats comes before version, and agent before dates
// inside each element, whatever the construction order.
TEST(VariantJsonTest, HeartbeatShapedTreeIsCompactAndOrdered) {
  Map agent_b{{"agent", Variant(std::string("b/1"))},
              {"dates", Vector{Variant(std::string("2024-01-02"))}}};
  Map agent_a{{"agent", Variant(std::string("a/1 long-user-agent"))},
              {"dates", Vector{Variant(std::string("2024-01-01")),
                               Variant(std::string("2024-01-03"))}}};
  Map payload{{"version", "2"}, {"heartbeats", Vector{agent_a, agent_b}}};
  EXPECT_EQ(WriteJson(payload),
            "{\"heartbeats\":[{\"agent\":\"a/1 long-user-agent\",\"dates\":"
            "[\"2024-01-01\",\"2024-01-03\"]},{\"agent\":\"b/1\",\"dates\":"
            "[\"2024-01-02\"]}],\"version\":\"2\"}");
  // A bare map or vector root writes the same text as the same container wrapped in a Variant.
  EXPECT_EQ(WriteJsonMap(payload), WriteJson(payload));
  EXPECT_EQ(WriteJsonVector(Vector{1, "x"}), "[1,\"x\"]");
}

// Pretty output indents two spaces per level and puts a space after each colon. An empty container
// takes two lines, its closing bracket at the parent's indent.
TEST(VariantJsonTest, Pretty) {
  Variant value(Map{{"a", Vector{1, Vector{}}}, {"b", Map{}}});
  EXPECT_EQ(WriteJson(value, true),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    [\n"
            "    ]\n"
            "  ],\n"
            "  \"b\": {\n"
            "  }\n"
            "}");
  // An empty root container keeps the same two-line shape with no indent.
  EXPECT_EQ(WriteJson(Variant::EmptyVector(), true), "[\n]");
}

// An invalid key or a blob anywhere in the tree empties the whole result. Each call logs the
// message once, so the two calls give two copies.
TEST(VariantJsonTest, FailuresGiveEmptyTextAndOneMessage) {
  struct Case {
    Variant value;
    const char* message;
  } cases[] = {
      {Variant(Map{{Variant(), 1}}),
       "Variants of non-fundamental types may not be used as map keys."},
      {Variant(Map{{Variant::EmptyVector(), 1}}),
       "Variants of non-fundamental types may not be used as map keys."},
      {Variant(Vector{1, Map{{"x", Vector{Variant::FromMutableBlob("b", 1)}}}}),
       "Variants containing blobs are not supported."},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(WriteJson(c.value), "");
    EXPECT_EQ(WriteJson(c.value, true), "");
    EXPECT_THAT(log.At(kLogLevelError), ElementsAre(c.message, c.message));
  }
  // The vector entry point fails the same way on a blob. The capture collects the error it logs.
  LogCapture log;
  EXPECT_EQ(WriteJsonVector(Vector{Variant::FromStaticBlob("x", 1)}), "");
}

// Parsed maps are ordered by key, so a comes first although b was written first.
TEST(VariantJsonTest, ParseJson) {
  Variant parsed = ParseJson("{\"b\": 1, \"a\": [true, 2.5, \"x\"]}");
  ASSERT_TRUE(parsed.is_map());
  const Map& map = parsed.get_map();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first.type(), Variant::kTypeMutableString);
  EXPECT_STREQ(map.begin()->first.get_text(), "a");
  const Variant& a = map.at(Variant("a"));
  ASSERT_TRUE(a.is_vector());
  EXPECT_EQ(a, Variant(Vector{true, 2.5, "x"}));
  // Strings from the reader are always MutableString.
  EXPECT_EQ(a.get_vector()[2].type(), Variant::kTypeMutableString);
  EXPECT_EQ(map.at(Variant("b")), Variant(1));
  EXPECT_EQ(ParseJson("-7"), Variant(-7));
  EXPECT_EQ(ParseJson("null"), Variant());

  // Null input, truncated text and trailing garbage after a bad list all give Null.
  EXPECT_TRUE(ParseJson(nullptr).is_null());
  EXPECT_TRUE(ParseJson("{\"a\": ").is_null());
  EXPECT_TRUE(ParseJson("[1,,]x").is_null());
}

TEST(VariantJsonTest, WrittenJsonParsesBack) {
  Variant value(Map{{"list", Vector{1, -2.25, false, Variant(), "t\xC3\xA9"}},
                    {"nested", Map{{"k", "v"}}}});
  EXPECT_EQ(ParseJson(WriteJson(value).c_str()), value);
}

}  // namespace
}  // namespace nimbus
