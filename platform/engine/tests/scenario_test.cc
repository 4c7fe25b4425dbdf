// Scenario parsing: the step grammar, the errors a person writing one would
// meet (with their position), and the shipped default scenario.

#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace engine_standin::script {
namespace {

TEST(Scenario, ParsesStepsOverSeveralLines) {
  const ParseResult parsed = ParseScenario(
      "# a comment line\n"
      "\n"
      "call nimbus:NimbusAppHostApi.delete [\"a\",   # comment inside\n"
      "    ]\n"
      "expect reply [null]\r\n"
      "call \"odd channel\" {1: bytes[], \"k\": -2e3}  # trailing comment\n"
      "expect error \"bad variant access\"\n"
      "call other 5\n"
      "expect unhandled\n"
      "close");
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  const auto& steps = parsed.scenario.steps;
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].channel,
            "dev.vireo.hostapi.nimbus_core_platform_interface."
            "NimbusAppHostApi.delete");
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(ToText(steps[0].message), "[\"a\"]");
  EXPECT_EQ(steps[0].expectation.type, Expectation::Type::kReply);
  EXPECT_EQ(ToText(steps[0].expectation.reply), "[null]");
  EXPECT_EQ(steps[1].channel, "odd channel");
  EXPECT_EQ(ToText(steps[1].message), "{1: bytes[], \"k\": -2000.0}");
  EXPECT_EQ(steps[1].expectation.type, Expectation::Type::kError);
  EXPECT_EQ(steps[1].expectation.error_code, "bad variant access");
  EXPECT_EQ(steps[2].expectation.type, Expectation::Type::kUnhandled);
  EXPECT_EQ(steps[3].type, Step::Type::kClose);
  EXPECT_EQ(ShortChannel(steps[0].channel), "nimbus:NimbusAppHostApi.delete");
}

struct ErrorCase {
  const char* text;
  int line;
  int column;
  const char* error;
};

std::string Nested(int depth) {
  return "call c " + std::string(depth, '[') + std::string(depth, ']');
}

TEST(Scenario, ReportsWhereAndWhatIsWrong) {
  const std::string too_deep = Nested(kMaxNesting + 1);
  const ErrorCase cases[] = {
      {"foo x 1", 1, 1, "unknown step 'foo' (expected call, expect or close)"},
      {"# ok\n  call", 2, 7, "missing channel name"},
      {"call ch", 1, 8, "missing value after the channel"},
      {"call ch [1, 2", 1, 14, "expected ',' or ']'"},
      {"call ch [1,\n  2,\n  x]", 3, 3,
       "unknown word 'x' (strings are written in quotes)"},
      {"call ch {1 2}", 1, 12, "expected ':' after a map key"},
      {"call ch \"abc", 1, 9, "unterminated string"},
      {"call ch \"a\nb\"", 1, 9, "unterminated string"},
      {"call ch \"\\q\"", 1, 10, "unknown escape '\\q'"},
      {"call ch \"\\u{d800}\"", 1, 10,
       "\\u{...} is not a Unicode scalar value"},
      {"call ch \"\\x4\"", 1, 10, "\\x needs two hex digits"},
      {"call ch 99999999999999999999", 1, 9, "integer out of the int64 range"},
      {"call ch 12ab", 1, 9, "malformed number"},
      {"call ch 1e999", 1, 9, "number out of the double range"},
      {"call ch i32[1, 3000000000]", 1, 16,
       "i32 list elements are integers in the int32 range"},
      {"call ch bytes[256]", 1, 15,
       "byte list elements are integers from 0 to 255"},
      {"call ch options{apikey: \"k\"}", 1, 17,
       "options has no field 'apikey'"},
      {"call ch options{app_id: \"a\", app_id: \"b\"}", 1, 30,
       "field 'app_id' given twice"},
      {"call ch @129[1]", 1, 9, "@129 needs 14 elements, not 1"},
      {"call ch @131[]", 1, 9, "unknown class '@131' (known: @129, @130)"},
      {"call ch 1 2", 1, 11, "unexpected text at the end of the step"},
      {"expect ok", 1, 1, "'expect' must follow a 'call'"},
      {"call ch 1\nexpect ok\nexpect ok", 3, 1,
       "this call already has an expectation"},
      {"call ch 1\nexpect maybe", 2, 8,
       "unknown expectation 'maybe' (expected ok, error, reply or unhandled)"},
      {"call ch 1\nexpect reply", 2, 13, "missing value after 'expect reply'"},
      {"close\ncall ch 1", 2, 1, "steps after 'close' would never run"},
      {too_deep.c_str(), 1, 8 + kMaxNesting, "values nested deeper than 32"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult parsed = ParseScenario(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_EQ(parsed.column, c.column);
  }
  EXPECT_TRUE(ParseScenario(Nested(kMaxNesting)).ok);
}

TEST(Scenario, StepCountIsBounded) {
  std::string text;
  for (std::size_t i = 0; i <= kMaxSteps; ++i) text += "call c null\n";
  const ParseResult parsed = ParseScenario(text);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.line, static_cast<int>(kMaxSteps) + 1);
  EXPECT_EQ(parsed.error, "more than 10000 steps");
}

TEST(Scenario, DefaultScenarioCallsEveryChannelThenCloses) {
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" /
      "default_scenario.txt";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  const ParseResult parsed = ParseScenario(text.str());
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  const auto& steps = parsed.scenario.steps;
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().type, Step::Type::kClose);
  int plugin_calls = 0;
  int nimbus_calls = 0;
  for (const Step& step : steps) {
    if (step.channel.rfind("plugin_standin/", 0) == 0) {
      ++plugin_calls;
      // Each plugin answers [its name, the request size].
      const std::string name = step.channel.substr(15);
      const auto size = static_cast<std::int32_t>(Encode(step.message).size());
      EXPECT_EQ(step.expectation.reply,
                Value::List({Value::String(name), Value::Int32(size)}))
          << name;
    }
    if (step.channel.rfind(std::string(kNimbusPrefix), 0) == 0) ++nimbus_calls;
  }
  EXPECT_EQ(plugin_calls, 11);
  EXPECT_GE(nimbus_calls, 5);
}

}  // namespace
}  // namespace engine_standin::script
