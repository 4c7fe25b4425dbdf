// Scenario steps for method calls and event streams: what they read as,
// how a recording writes them back, where a mistake in one is reported,
// and what an expected answer or event matches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/scenario.h"
#include "platform/engine/script_methods.h"

namespace engine_standin::script {
namespace {

// Concatenates each step's text followed by the text of its own expectation, so an expectation is
// written right after the step that owns it, not where it was read; for example, the invoke's
// 'expect success', read after two expect-invoke steps, is written on the line after the invoke.
std::string Written(const Scenario& scenario) {
  std::string text;
  for (const Step& step : scenario.steps) {
    text += StepText(step) + ExpectationText(step.expectation);
  }
  return text;
}

// Seventeen steps come from this text. Expectations such as 'expect success' belong to an invoke,
// listen or cancel and are not steps, while 'expect invoke', 'answer', 'expect event' and 'close'
// are. An invoke of the method listen or cancel reads as a listen or cancel step, which is why
// 'invoke ch listen 5' comes back as 'listen ch 5'.
TEST(MethodSteps, ReadAndWriteBack) {
  const ParseResult parsed = ParseScenario(R"(
invoke plugin_standin/title_bar setTitle {"title": "x"}
expect invoke plugin_standin/title_bar titleChanged within 2s
answer success
expect invoke "odd channel" "odd.name" {"a": 1}
answer error "refused"
expect success
invoke ch "two words" null  # quoted method
expect error "bad_args" "needs a title" {"title": 5}
listen nimbus:Api.events {"limit": 3}
expect event 1
expect error event "overflow" null within 250ms
expect end of stream
expect success null
invoke ch listen 5
invoke ch cancel null
expect not implemented
cancel other
expect error
expect event within 1s  # the stream of "ch", listened to above
expect invoke ch m
answer not implemented
close
)");
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  const std::vector<Step>& steps = parsed.scenario.steps;
  ASSERT_EQ(steps.size(), 17u);
  EXPECT_EQ(steps[0].type, Step::Type::kInvoke);
  EXPECT_EQ(steps[0].method, "setTitle");
  EXPECT_EQ(steps[1].type, Step::Type::kExpectInvoke);
  // No value stands between the method and 'within', so this step accepts any value.
  EXPECT_TRUE(steps[1].any_value);
  // answers holds the index of the expect-invoke step being answered: step 2 answers step 1, and
  // step 4 answers step 3.
  EXPECT_EQ(steps[2].answers, 1u);
  EXPECT_EQ(steps[4].answers, 3u);
  // A bare 'expect success' gives a success pattern without a value, so it is written back bare,
  // whereas the listen's 'expect success null' keeps its null.
  EXPECT_EQ(steps[0].expectation.envelope.kind, Envelope::Kind::kSuccess);
  EXPECT_FALSE(steps[0].expectation.envelope.has_value);
  // Event steps take the channel of the nearest listen above.
  EXPECT_EQ(steps[7].channel, std::string(kNimbusPrefix) + "Api.events");
  // steps[13] comes after 'cancel ch' and 'cancel other', yet it still takes ch from the listen
  // that became step 10.
  EXPECT_EQ(steps[13].type, Step::Type::kExpectEvent);
  EXPECT_EQ(steps[13].channel, "ch");
  EXPECT_EQ(steps[13].within, std::chrono::seconds(1));

  // An answer is written with every field filled: 'answer success' gains a null and 'answer error
  // "refused"' gains two. Trailing comments are dropped, and "two words" and "odd.name" stay
  // quoted because they are not single words.
  const std::string written = Written(parsed.scenario);
  // Each expectation right after its step, as a parser reads it.
  EXPECT_EQ(written, R"(invoke plugin_standin/title_bar setTitle {"title": "x"}
expect success
expect invoke plugin_standin/title_bar titleChanged within 2s
answer success null
expect invoke "odd channel" "odd.name" {"a": 1}
answer error "refused" null null
invoke ch "two words" null
expect error "bad_args" "needs a title" {"title": 5}
listen nimbus:Api.events {"limit": 3}
expect success null
expect event 1
expect error event "overflow" null within 250ms
expect end of stream
listen ch 5
cancel ch
expect not implemented
cancel other
expect error
expect event within 1s
expect invoke ch m
answer not implemented
close
)");
  // What is written reads back to the same steps.
  const ParseResult again = ParseScenario(written);
  // Writing the reparsed steps must give the same text again, so the written form is a fixed
  // point.
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(Written(again.scenario), written);
}

// Columns count from 1. A missing word is reported one past the end of the text, as column 10 of
// the nine-character 'invoke ch'. A misplaced step is reported at column 1. A bad word is reported
// where it starts, as column 18 for the 5 in 'expect error "c" 5'. The newline after 'expect
// invoke ch' ends that step, so the method is reported missing at column 17.
TEST(MethodSteps, ReportWhereAndWhatIsWrong) {
  struct Case {
    const char* text;
    int line;
    int column;
    const char* error;
  };
  const Case cases[] = {
      {"invoke ch", 1, 10, "missing method name"},
      {"invoke ch m", 1, 12, "missing value after the method"},
      {"listen ch", 1, 10, "missing value after the channel"},
      {"cancel ch 1", 1, 11, "unexpected text at the end of the step"},
      {"invoke ch m 1\nexpect ok", 2, 8,
       "'expect ok' is for 'call'; an invoke expects success, error or not "
       "implemented"},
      {"call ch 1\nexpect success", 2, 8,
       "'expect success' is for 'invoke', 'listen' and 'cancel'"},
      {"invoke ch m 1\nexpect not done", 2, 12,
       "expected 'implemented' after 'expect not'"},
      {"invoke ch m 1\nexpect error \"c\" 5", 2, 18,
       "an error's message is a string or null"},
      {"invoke ch m 1\nexpect success 1 2", 2, 18,
       "unexpected text at the end of the step"},
      {"expect event 1", 1, 1, "an event step must follow a 'listen'"},
      {"listen ch null\nexpect end of it", 2, 15,
       "expected 'stream' after 'expect end of'"},
      {"listen ch null\nexpect event 1 within 2h", 2, 23,
       "expected a time such as 250ms or 5s after 'within'"},
      {"answer success 1", 1, 1, "'answer' must follow an 'expect invoke'"},
      {"expect invoke ch m\nanswer success\nanswer success", 3, 1,
       "the call above already has an answer"},
      {"expect invoke ch m\nanswer error", 2, 13,
       "expected the error's code in quotes"},
      {"expect invoke ch m\nanswer maybe", 2, 8,
       "expected success, error or not implemented after 'answer'"},
      {"expect invoke ch\n", 1, 17, "missing method name"},
      {"invoke ch m 1\nexpect sucess 3", 2, 8,
       "unknown expectation 'sucess' (expected success, error, not "
       "implemented, message, no message, event, error event, end of stream "
       "or invoke)"},
      // Codes are always quoted; a method name only when it is not a word.
      {"invoke ch m 1\nexpect error unknown_station", 2, 14,
       "an error's code is written in quotes: \"unknown_station\""},
      {"listen ch null\nexpect error event bad within 1s", 2, 20,
       "an error's code is written in quotes: \"bad\""},
      {"expect invoke ch m\nanswer error bad", 2, 14,
       "an error's code is written in quotes: \"bad\""},
      {"invoke ch my-method 1", 1, 11,
       "a method name of other characters than letters, digits and '_' is "
       "written in quotes"},
      {"expect invoke ch .m", 1, 18,
       "a method name of other characters than letters, digits and '_' is "
       "written in quotes"},
  };
  // Each case is parsed as a whole scenario and must fail with exactly its message, line and
  // column; the trace names the text of a failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult parsed = ParseScenario(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_EQ(parsed.column, c.column);
  }
}

// The parsed steps are the seven invokes in order, so row p of the table below is the expectation
// of steps[p]. Leaving out a field accepts any value for it, while null demands that it be absent:
// 'error "c" null' rejects error_c_message.
TEST(MethodSteps, PatternsMatchWhatTheyName) {
  // The pattern of each expectation, against each envelope.
  const ParseResult parsed = ParseScenario(R"(
invoke ch m 1
expect success
invoke ch m 1
expect success "x"
invoke ch m 1
expect error
invoke ch m 1
expect error "c"
invoke ch m 1
expect error "c" null
invoke ch m 1
expect error "c" null nan
invoke ch m 1
expect not implemented
)");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // success_x keeps the default kind, which the success rows expect to match.
  Envelope success_x;
  success_x.value = Value::String("x");
  Envelope error_c;
  error_c.kind = Envelope::Kind::kError;
  error_c.code = "c";
  // The value is NaN, so the 'nan' row also checks that a NaN in a pattern matches a NaN in an
  // envelope.
  error_c.value = Value::Double(std::numeric_limits<double>::quiet_NaN());
  // Each copy of error_c differs in one field: one adds a message for the null rows to reject, and
  // one changes the code for the 'error "c"' row to reject.
  Envelope error_c_message = error_c;
  error_c_message.message = Value::String("m");
  Envelope error_d = error_c;
  error_d.code = "d";
  Envelope empty;
  // Only 'not implemented' matches an empty envelope.
  empty.kind = Envelope::Kind::kEmpty;
  const Envelope envelopes[] = {success_x, error_c, error_c_message, error_d,
                                empty};
  // One row per pattern: whether it matches each envelope above.
  const std::vector<std::vector<bool>> matches = {
      {true, false, false, false, false},  // success
      {true, false, false, false, false},  // success "x"
      {false, true, true, true, false},    // error
      {false, true, true, false, false},   // error "c"
      {false, true, false, false, false},  // error "c" null
      {false, true, false, false, false},  // error "c" null nan
      {false, false, false, false, true},  // not implemented
  };
  for (std::size_t p = 0; p < matches.size(); ++p) {
    const EnvelopePattern& pattern =
        parsed.scenario.steps[p].expectation.envelope;
    for (std::size_t e = 0; e < 5; ++e) {
      EXPECT_EQ(Matches(pattern, envelopes[e]), matches[p][e])
          << EnvelopePatternText(pattern, false) << " against "
          << EnvelopeText(envelopes[e], false);
    }
    // Every envelope matches the pattern made of it, and only that.
    EXPECT_TRUE(Matches(ExactPattern(envelopes[p % 5]), envelopes[p % 5]));
  }
  // The exact pattern of error_c, which has no message, keeps that absence, so the same envelope
  // with a message does not match.
  EXPECT_FALSE(Matches(ExactPattern(error_c), error_c_message));
}

}  // namespace
}  // namespace engine_standin::script
