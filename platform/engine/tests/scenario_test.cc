// Scenario parsing: the step grammar, the errors a person writing one would
// meet (with their position), and the shipped default scenario.

#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"
#include "platform/engine/tests/test_schemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>
#include <sstream>
#include <string>

namespace engine_standin::script {
namespace {

using test_schemas::NimbusSchemas;

// Comments, blank lines, a value spread over two lines with a comment and a trailing comma inside,
// a CRLF line end and a final 'close' without a newline all parse. The three calls and the close
// are the four steps; their expectations are held inside them.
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
  // The nimbus: shorthand expands to kNimbusPrefix when read, and ShortChannel, checked at the
  // end, turns it back.
  EXPECT_EQ(steps[0].channel,
            "dev.vireo.hostapi.nimbus_core_platform_interface."
            "NimbusAppHostApi.delete");
  EXPECT_EQ(steps[0].line, 3);
  // The trailing comma after "a" still leaves a one-element list.
  EXPECT_EQ(ToText(steps[0].message), "[\"a\"]");
  EXPECT_EQ(steps[0].expectation.type, Expectation::Type::kReply);
  EXPECT_EQ(ToText(steps[0].expectation.reply), "[null]");
  // An expectation knows its own line, below a value over two lines.
  EXPECT_EQ(steps[0].expectation.line, 5);
  EXPECT_EQ(steps[1].channel, "odd channel");
  // -2e3 comes back as the double -2000.0, and the map keeps its keys in the order written.
  EXPECT_EQ(ToText(steps[1].message), "{1: bytes[], \"k\": -2000.0}");
  EXPECT_EQ(steps[1].expectation.type, Expectation::Type::kError);
  // An error expectation keeps its quoted code without the quotes.
  EXPECT_EQ(steps[1].expectation.error_code, "bad variant access");
  EXPECT_EQ(steps[2].expectation.type, Expectation::Type::kUnhandled);
  // 'expect unhandled' is an expectation of the third call, while 'close' is a step of its own.
  EXPECT_EQ(steps[3].type, Step::Type::kClose);
  EXPECT_EQ(ShortChannel(steps[0].channel), "nimbus:NimbusAppHostApi.delete");
}

TEST(Scenario, ParsesMessageSteps) {
  const ParseResult parsed = ParseScenario(
      "call wm {\"method\": \"setTitle\"}\n"
      "expect message wm {\"event\": \"titleChanged\"} within 250ms\n"
      "reply null\n"
      "expect message \"other channel\"  # any value\n"
      "expect no message\n"
      "expect no message wm within 2s\n"
      "expect reply [\"wm\", 1]\n"
      "expect message nimbus:Api.event within 0ms\n"
      "close\n");
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  const auto& steps = parsed.scenario.steps;
  ASSERT_EQ(steps.size(), 8u);
  using std::chrono::milliseconds;
  // The expectation after the message steps is the call's.
  EXPECT_EQ(steps[0].type, Step::Type::kCall);
  EXPECT_EQ(ToText(steps[0].expectation.reply), "[\"wm\", 1]");
  EXPECT_EQ(steps[0].expectation.line, 7);
  EXPECT_EQ(steps[0].answer_needed_by, 6u);

  EXPECT_EQ(steps[1].type, Step::Type::kExpectMessage);
  EXPECT_EQ(steps[1].channel, "wm");
  EXPECT_FALSE(steps[1].any_value);
  EXPECT_EQ(ToText(steps[1].message), "{\"event\": \"titleChanged\"}");
  EXPECT_EQ(steps[1].within, milliseconds(250));

  EXPECT_EQ(steps[2].type, Step::Type::kReply);
  // The reply answers the expect-message step at index 1.
  EXPECT_EQ(steps[2].answers, 1u);
  EXPECT_EQ(steps[2].message, Value::Null());

  EXPECT_EQ(steps[3].channel, "other channel");
  EXPECT_TRUE(steps[3].any_value);
  // Without 'within', an 'expect message' waits kDefaultMessageWait; without a value, it accepts
  // any value.
  EXPECT_EQ(steps[3].within, kDefaultMessageWait);

  EXPECT_EQ(steps[4].type, Step::Type::kExpectNoMessage);
  // Unlike 'expect message', an 'expect no message' with neither channel nor wait gets an empty
  // channel and a zero wait.
  EXPECT_EQ(steps[4].channel, "");  // any channel
  EXPECT_EQ(steps[4].within, milliseconds(0));
  EXPECT_EQ(steps[5].channel, "wm");
  // A wait of 2s is read as 2000ms.
  EXPECT_EQ(steps[5].within, milliseconds(2000));

  EXPECT_EQ(steps[6].channel, std::string(kNimbusPrefix) + "Api.event");
  // A zero wait is accepted for 'expect message' too.
  EXPECT_EQ(steps[6].within, milliseconds(0));
  EXPECT_EQ(steps[7].type, Step::Type::kClose);
}

// The writer's side: every kind of step and value reads back as written.
TEST(ScenarioText, StepsReadBackAsWritten) {
  using namespace std::string_literals;
  // With these schemas the parser and the writer use named classes such as options; ParseValue
  // reads the options literal through them.
  const SchemaSet* schemas = NimbusSchemas().get();
  // Options by name, and by position where a field is not of its type.
  const Value named =
      ParseValue("options{api_key: \"AIzaSy-full-key-0123456789\", "
                 "app_id: \"a\", messaging_sender_id: \"\", project_id: \"p\", "
                 "unmapped_13: \"u\"}",
                 schemas)
          .value;
  // Index 13 is unmapped_13, the last of the fourteen options fields, which named holds as the
  // string "u".
  Value options = named;
  options.items[13] = Value::Int64(-1);
  // The float and double lists hold negative zero and values at the edges of each type's range,
  // plus infinity for doubles, all of which must come back exactly.
  Value floats;
  floats.kind = Kind::kFloatList;
  floats.reals = {0.1f, -0.0f, 3.4e38f, 1e-45f};
  Value doubles;
  doubles.kind = Kind::kDoubleList;
  doubles.reals = {-0.0, 5e-324, 1e300,
                   std::numeric_limits<double>::infinity()};
  // The values cover the int64 and int32 minima, negative zero, 1e21 and NaN. The string holds a
  // NUL byte, a quote, a tab, malformed and well-formed multibyte UTF-8, and a '#' that must stay
  // inside it. The list holds the class values above.
  const Value values[] = {
      Value::Int64(std::numeric_limits<std::int64_t>::min()),
      Value::Int64(7),
      Value::Int32(std::numeric_limits<std::int32_t>::min()),
      Value::Double(-0.0),
      Value::Double(1e21),
      Value::Double(std::numeric_limits<double>::quiet_NaN()),
      Value::String("nul\0, quote\", tab\t, \xff\xc3(, \x7f, "s
                    "\xe2\x80\xa8 \xf0\x9f\x90\xa6 # not a comment"),
      Value::List({named, options, floats, doubles}),
  };
  // These channels test the writer's quoting: a blank, the word within, a leading '#' or quote, a
  // parenthesis, a byte that is not UTF-8, and one under kNimbusPrefix that is written short.
  const std::string channels[] = {"plain/channel",
                                  "with blank",
                                  "within",
                                  "#hash",
                                  "\"quoted",
                                  "api.method(looks_typed",
                                  std::string("bad\xff") + "byte",
                                  std::string(kNimbusPrefix) + "Api.call"};

  for (const std::string& channel : channels) {
    for (const Value& value : values) {
      SCOPED_TRACE(channel + " " + ToText(value));
      ASSERT_TRUE(IsWritableChannel(channel));
      // Five steps are built: a call; an expect message with a value and a wait; a reply to it; an
      // expect no message with a zero wait; and an expect message for any value with the default
      // wait.
      std::vector<Step> written(5);
      written[0].type = Step::Type::kCall;
      written[0].channel = channel;
      written[0].message = value;
      written[1].type = Step::Type::kExpectMessage;
      written[1].channel = channel;
      written[1].message = value;
      written[1].within = std::chrono::milliseconds(1500);
      written[2].type = Step::Type::kReply;
      written[2].channel = channel;  // the answered message's
      written[2].message = value;
      // An answers value of 1 points the reply at written[1], the expect message just before it.
      written[2].answers = 1;
      written[3].type = Step::Type::kExpectNoMessage;
      written[3].channel = channel;
      written[3].within = std::chrono::milliseconds(0);
      written[4].type = Step::Type::kExpectMessage;
      written[4].channel = channel;
      written[4].any_value = true;
      written[4].within = kDefaultMessageWait;
      // The call's expectation is written after all five steps, yet the parser still attaches it
      // to steps[0], the only call.
      Expectation expectation;
      expectation.type = Expectation::Type::kReply;
      expectation.reply = value;

      std::string text;
      for (const Step& step : written) text += StepText(step, schemas);
      text += ExpectationText(expectation, schemas);
      // Parsing with the same schemas the writer used makes class values read back as classes.
      const ParseResult parsed = ParseScenario(text, schemas);
      ASSERT_TRUE(parsed.ok)
          << text << "\n"
          << parsed.line << ":" << parsed.column << " " << parsed.error;
      ASSERT_EQ(parsed.scenario.steps.size(), written.size()) << text;
      for (std::size_t i = 0; i < written.size(); ++i) {
        const Step& back = parsed.scenario.steps[i];
        EXPECT_EQ(back.type, written[i].type) << i;
        EXPECT_EQ(back.channel, written[i].channel) << i;
        EXPECT_EQ(back.any_value, written[i].any_value) << i;
        EXPECT_EQ(back.within, written[i].within) << i;
        EXPECT_EQ(back.answers, written[i].answers) << i;
        // The same text again: the same kinds, doubles to the bit.
        EXPECT_EQ(ToText(back.message), ToText(written[i].message)) << i;
        // Value equality treats NaN as equal to NaN, as WritesReadableText checks, so the NaN case
        // can pass.
        EXPECT_EQ(back.message, written[i].message) << i;
      }
      // The expectation is compared through its text.
      EXPECT_EQ(ExpectationText(parsed.scenario.steps[0].expectation),
                ExpectationText(expectation));
    }
  }
}

// In the expected text, \xff is escaped, the well-formed two-byte sequence after it is kept, and
// the last three bytes are escaped one by one, because a multibyte sequence is kept only when it
// is well-formed as a whole.
TEST(ScenarioText, WritesReadableText) {
  // Well-formed UTF-8 as it is, everything else escaped.
  EXPECT_EQ(ToText(Value::String("a\"\\\n\x01\xff\xc3\xa9\xed\xa0\x80")),
            "\"a\\\"\\\\\\n\\x01\\xff\xc3\xa9\\xed\\xa0\\x80\"");
  // ChannelText writes kNimbusPrefix channels in their short form and quotes a channel with a
  // blank.
  EXPECT_EQ(ChannelText(std::string(kNimbusPrefix) + "A.b"), "nimbus:A.b");
  EXPECT_EQ(ChannelText("two words"), "\"two words\"");
  // Neither an empty channel nor one that literally starts with 'nimbus:' can be written, since
  // reading the second back would expand the prefix.
  EXPECT_FALSE(IsWritableChannel(""));
  EXPECT_FALSE(IsWritableChannel("nimbus:taken.literally"));
  // Whole seconds are written in s and anything else in ms: 5000 gives 5s, 1500 gives 1500ms, and
  // zero stays 0ms.
  EXPECT_EQ(WaitText(std::chrono::milliseconds(5000)), "5s");
  EXPECT_EQ(WaitText(std::chrono::milliseconds(1500)), "1500ms");
  EXPECT_EQ(WaitText(std::chrono::milliseconds(0)), "0ms");
  // NaN matches NaN: a scenario that expects NaN can be met.
  EXPECT_EQ(Value::Double(std::nan("")), ParseValue("nan").value);
}

// One expected failure: the scenario text plus the 1-based line, the column and the message the
// parser must report.
struct ErrorCase {
  const char* text;
  int line;
  int column;
  const char* error;
};

// A call whose value is depth nested empty lists; for example, Nested(2) is 'call c [[]]'.
std::string Nested(int depth) {
  return "call c " + std::string(depth, '[') + std::string(depth, ']');
}

TEST(Scenario, ReportsWhereAndWhatIsWrong) {
  // As the codec counts: 65 lists hold an empty one at depth 64, fine; one
  // more is too deep. A class is two levels (its code and its list).
  const std::string too_deep = Nested(kMaxNesting + 2);
  std::string too_deep_class = "call c ";
  // Each 'options{api_key: ' is 17 characters from column 8, so the '{' of the 33rd class is at
  // column 8 + 17 * 32 + 7, where the error is reported.
  for (int i = 0; i < 33; ++i) too_deep_class += "options{api_key: ";
  too_deep_class += "1" + std::string(33, '}');
  // A column points at the token at fault or, when one is missing, one past the text: 'call ch'
  // fails at 8 and 'call ch [1, 2' at 14. An unterminated string fails at its opening quote, which
  // is why a newline inside quotes fails at column 9. A misspelt expectation's message depends on
  // whether a call above still waits for an expectation.
  const ErrorCase cases[] = {
      {"foo x 1", 1, 1,
       "unknown step 'foo' (expected call, invoke, listen, cancel, expect, "
       "reply, answer or close)"},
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
       "options has no field 'apikey' (fields: api_key, app_id, "
       "messaging_sender_id, project_id, unmapped_4, database_url, "
       "storage_bucket, unmapped_7, tracking_id, unmapped_9, unmapped_10, "
       "unmapped_11, unmapped_12, unmapped_13)"},
      {"call ch options{app_id: \"a\", app_id: \"b\"}", 1, 30,
       "field 'app_id' given twice"},
      {"call ch @129[1]", 1, 9, "@129 needs 14 elements, not 1"},
      {"call ch @131[]", 1, 9, "unknown class '@131' (known: @129, @130)"},
      {"call ch 1 2", 1, 11, "unexpected text at the end of the step"},
      {"expect ok", 1, 1, "'expect' must follow a 'call' or an 'invoke'"},
      {"call ch 1\nexpect ok\nexpect ok", 3, 1,
       "this call already has an expectation"},
      // A misspelt word names every word that could stand there: a call's
      // expectations while it has none, and always the message steps.
      {"call ch 1\nexpect maybe", 2, 8,
       "unknown expectation 'maybe' (expected ok, error, reply, result, "
       "unhandled, "
       "message, no message, event, error event, end of stream or invoke)"},
      {"call ch 1\nexpect ok\nexpect sucess 1", 3, 8,
       "unknown expectation 'sucess' (expected message, no message, event, "
       "error event, end of stream or invoke; no result such as success: "
       "the call above already has its expectation)"},
      {"expect sucess", 1, 8,
       "unknown expectation 'sucess' (expected message, no message, event, "
       "error event, end of stream or invoke; no result such as success: no "
       "call or invoke above waits for one)"},
      {"call ch 1\nexpect", 2, 7,
       "expected ok, error, reply, result, unhandled, message, no message, "
       "event, error event, end of stream or invoke after 'expect'"},
      {"call ch 1\nexpect error unknown_station", 2, 14,
       "an error's code is written in quotes: \"unknown_station\""},
      {"call ch 1\nexpect error [1]", 2, 14,
       "expected the error's code in quotes"},
      {"call ch 1\nexpect reply", 2, 13, "missing value after 'expect reply'"},
      {"close\ncall ch 1", 2, 1, "steps after 'close' would never run"},
      {too_deep.c_str(), 1, 9 + kMaxNesting, "values nested deeper than 64"},
      // The 33rd class sits at depth 64: its list would be at 65.
      {too_deep_class.c_str(), 1, 8 + 17 * 32 + 7,
       "values nested deeper than 64"},
      // Message steps.
      {"expect message", 1, 15, "missing channel name"},
      {"expect no", 1, 10, "expected 'message' after 'expect no'"},
      {"expect message ch 1 within 5", 1, 28,
       "expected a time such as 250ms or 5s after 'within'"},
      {"expect message ch within 2h", 1, 26,
       "expected a time such as 250ms or 5s after 'within'"},
      {"expect no message within 3601s", 1, 26, "a wait is at most 3600s"},
      {"expect message ch 1 2", 1, 21,
       "unexpected text at the end of the step"},
      {"reply 1", 1, 1, "'reply' must follow an 'expect message'"},
      {"expect message ch\nreply 1\nreply 2", 3, 1,
       "the message above already has a reply"},
      {"expect message ch\nreply", 2, 6, "missing value after 'reply'"},
      {"expect message ch\nexpect ok", 2, 1,
       "'expect' must follow a 'call' or an 'invoke'"},
      {"call a 1\nexpect message ch\ncall b 2\nexpect message ch\n"
       "expect ok\nexpect ok",
       6, 1, "this call already has an expectation"},
  };
  // The cases are parsed with the Nimbus schemas, so options and the @129 class are known. The
  // last case shows that an expectation goes to the nearest call above, b, and is not passed back
  // to a.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult parsed = ParseScenario(c.text, NimbusSchemas().get());
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_EQ(parsed.column, c.column);
  }
  // With one level less, 65 lists, the call still parses.
  EXPECT_TRUE(ParseScenario(Nested(kMaxNesting + 1)).ok);
}

// The text holds kMaxSteps + 1 calls. The error is on the line of the first step past the bound,
// and its message gives the bound as 10000.
TEST(Scenario, StepCountIsBounded) {
  std::string text;
  for (std::size_t i = 0; i <= kMaxSteps; ++i) text += "call c null\n";
  const ParseResult parsed = ParseScenario(text);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.line, static_cast<int>(kMaxSteps) + 1);
  EXPECT_EQ(parsed.error, "more than 10000 steps");
}

// Reads the shipped default scenario from the source assets directory and parses it with the
// Nimbus schemas.
TEST(Scenario, DefaultScenarioCallsEveryChannelThenCloses) {
  const std::filesystem::path file =
      std::filesystem::path(ENGINE_ASSETS_SOURCE_DIR) / "default_scenario.txt";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  const ParseResult parsed = ParseScenario(text.str(), NimbusSchemas().get());
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  const auto& steps = parsed.scenario.steps;
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().type, Step::Type::kClose);
  int plugin_calls = 0;
  int nimbus_calls = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.type != Step::Type::kCall) continue;
    if (step.channel.rfind("plugin_standin/", 0) == 0) {
      ++plugin_calls;
      // Each plugin answers [its name, the request size].
      const std::string name = step.channel.substr(15);
      // The request size is the byte length of the message's encoding, taken as an int32.
      const auto size = static_cast<std::int32_t>(Encode(step.message).size());
      EXPECT_EQ(step.expectation.reply,
                Value::List({Value::String(name), Value::Int32(size)}))
          << name;
    }
    // A call counts here only if its channel starts with kNimbusPrefix.
    if (step.channel.rfind(std::string(kNimbusPrefix), 0) == 0) ++nimbus_calls;
  }
  // There must be exactly 11 plugin calls and at least 5 Nimbus calls.
  EXPECT_EQ(plugin_calls, 11);
  EXPECT_GE(nimbus_calls, 5);
  // The window manager's title event is answered before its call is.
  const auto set_title =
      std::find_if(steps.begin(), steps.end(), [](const Step& step) {
        // This finds the first step on the window manager's channel, which is taken to be its
        // call.
        return step.channel == "plugin_standin/WindowManagerPlugin";
      });
  ASSERT_NE(set_title, steps.end());
  // Two steps must follow so that set_title[1] and set_title[2] exist.
  ASSERT_GE(steps.end() - set_title, 3);
  // The next two steps are the event to expect and then the reply to it.
  EXPECT_EQ(set_title[1].type, Step::Type::kExpectMessage);
  EXPECT_EQ(ToText(set_title[1].message),
            "{\"event\": \"titleChanged\", \"title\": \"tavrin_app\"}");
  EXPECT_EQ(set_title[2].type, Step::Type::kReply);
}

}  // namespace
}  // namespace engine_standin::script
