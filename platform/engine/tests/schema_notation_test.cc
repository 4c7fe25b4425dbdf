// Scenarios that speak a plugin's schema: classes, enum values and API
// calls by name, checked when the scenario is read; the writer's typed
// forms, which read back to the same steps; the codec reading a channel's
// classes; and the schemas the script side refuses.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"
#include "platform/engine/script_schema.h"
#include "platform/engine/tests/test_schemas.h"

namespace engine_standin::script {
namespace {

using test_schemas::SchemasOf;

// Tone.kLoud is pinned to 5, so it travels as the int 5, as step 0 of the next test reads ["Ada",
// 5]. Greeting has two required fields, a nullable int and an appended nullable string, so its
// positional form @129[...] takes 3 to 4 elements. host_api methods are called by the script side
// and script_api methods by the host.
constexpr char kGreeter[] = R"(
package greeter;
namespace greeter;
enum Tone { kPlain; kLoud = 5; }
class Greeting {
  text: string;
  tone: Tone;
  times_before: int?;
  language: string? appended;
}
class Batch { items: list<Greeting>; by_name: map<string, Tone>; }
host_api GreeterHostApi {
  greet(name: string, tone: Tone?) -> Greeting;
  forget(name: string);
}
script_api GreeterEvents { greeted(greeting: Greeting) -> bool; }
)";

// Another package with a class of the same name.
constexpr char kOther[] = R"(
package other;
namespace other;
class Greeting { text: string; }
host_api OtherHostApi { send(greeting: Greeting); }
)";

// The channel that a call of GreeterHostApi.greet goes out on, built from the package, the API and
// the method. steps[0].channel must equal it, and ClassesFor uses it to pick the greeter package's
// classes.
constexpr char kGreet[] = "dev.vireo.hostapi.greeter.GreeterHostApi.greet";

// One refused scenario: the exact error ParseScenario must give and where it must point, with both
// line and column counted from 1.
struct NotationErrorCase {
  std::string text;
  int line;
  int column;
  std::string error;
};

TEST(SchemaNotation, RefusesWhatTheSchemaDoesNotDeclareListingTheNames) {
  // A file name left empty is filled in by SchemasOf by position, as the errors and files below
  // show: the first is a.hostapi and the second b.hostapi.
  const auto schemas = SchemasOf({{"", kGreeter}});
  // Added to the errors for a missing field or argument. A nullable one may be left out and then
  // reads as null, as step 3 of the next test shows.
  const std::string not_nullable = " (not nullable)";
  // Each column points at the offending token. In call ch Greeting{txt: ...}, "call ch " is 8
  // characters, the class name spans columns 9 to 16, the brace is 17, so txt starts at 18. For a
  // missing argument the column is the closing parenthesis: 43 in the call that gives only tone.
  const NotationErrorCase cases[] = {
      {"call ch Gretting{text: \"a\"}", 1, 9,
       "unknown class 'Gretting' (classes: Batch, Greeting)"},
      {"call ch Greeting{text: \"a\"}", 1, 9,
       "Greeting needs the field tone" + not_nullable},
      {"call ch Greeting{txt: \"a\"}", 1, 18,
       "Greeting has no field 'txt' (fields: text, tone, times_before, "
       "language)"},
      {"call ch Greeting{text: 5, tone: Tone.kLoud}", 1, 24,
       "field text of Greeting: expected string, got an int32"},
      {"call ch Greeting{text: \"a\", tone: 5L}", 1, 35,
       "field tone of Greeting: expected Tone, got an int64"},
      {"call ch Batch{items: [Greeting{text: \"a\", tone: 1}, 2], "
       "by_name: {}}",
       1, 22, "field items of Batch: element 1: expected Greeting, got an int32"},
      {"call ch Tone.kQuiet", 1, 14,
       "unknown value 'kQuiet' of enum Tone (values: kPlain, kLoud)"},
      {"call ch Tonne.kLoud", 1, 9, "unknown enum 'Tonne' (enums: Tone)"},
      {"call ch @131[]", 1, 9, "unknown class '@131' (known: @129, @130)"},
      {"call ch @129[\"a\"]", 1, 9, "@129 needs 3 to 4 elements, not 1"},
      {"call ch @1[]", 1, 9, "expected a type code from 129 to 255 after '@'"},
      {"call GreterHostApi.greet(name: \"a\")", 1, 6,
       "unknown API 'GreterHostApi' (host APIs: GreeterHostApi)"},
      {"call GreeterHostApi.gret(name: \"a\")", 1, 21,
       "unknown method 'gret' of GreeterHostApi (methods: greet, forget)"},
      {"call GreeterHostApi.greet(nam: \"a\")", 1, 27,
       "unknown argument 'nam' of GreeterHostApi.greet (arguments: name, "
       "tone)"},
      {"call GreeterHostApi.greet(name: \"a\", name: \"b\")", 1, 38,
       "argument 'name' given twice"},
      {"call GreeterHostApi.greet(tone: Tone.kLoud)", 1, 43,
       "GreeterHostApi.greet needs the argument name" + not_nullable},
      {"call GreeterHostApi.greet(name: true)", 1, 33,
       "argument name of GreeterHostApi.greet: expected string, got a bool"},
      {"call GreeterEvents.greeted()", 1, 6,
       "GreeterEvents is a script API: the host calls it (expect call "
       "GreeterEvents.greeted(...))"},
      {"expect call GreeterHostApi.greet", 1, 13,
       "GreeterHostApi is a host API: the script side calls it (call "
       "GreeterHostApi.greet(...))"},
      {"expect call greeted", 1, 13,
       "expected <API>.<method> after 'expect call'"},
      {"call GreeterHostApi.greet(name: \"a\")\nexpect result 5", 2, 15,
       "the result of GreeterHostApi.greet: expected Greeting, got an int32"},
      {"call GreeterHostApi.forget(name: \"a\")\nexpect result 1", 2, 15,
       "GreeterHostApi.forget has no result: its success is null"},
      {"call ch 1\nexpect result 1", 2, 8,
       "'expect result' checks a call of a host API method (call "
       "<API>.<method>(...)); for this call write 'expect reply [<value>]'"},
      {"expect message ch\nreply result 1", 2, 7,
       "'reply result' answers a call of a script API method (expect call "
       "<API>.<method>); write the reply's value"},
      {"expect call GreeterEvents.greeted\nreply result \"yes\"", 2, 14,
       "the result of GreeterEvents.greeted: expected bool, got a string"},
      {"expect call GreeterEvents.greeted\nreply error busy", 2, 13,
       "an error's code is written in quotes: \"busy\""},
      {"expect call GreeterEvents.greeted\nreply error \"busy\" 5", 2, 20,
       "an error's message is a string or null"},
  };
  // Each case is parsed on its own, so a refusal in one cannot shift the line or column of
  // another.
  for (const NotationErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The schemas go in as a pointer; the call after the loop passes none.
    const ParseResult parsed = ParseScenario(c.text, schemas.get());
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_EQ(parsed.column, c.column);
  }

  // Without a schema the names mean nothing, and the error says why.
  const ParseResult bare = ParseScenario("call ch Greeting{text: \"a\"}");
  // Even with no schema loaded, Name{...} is recognised as class notation, so the error names the
  // missing schema file rather than an unknown class.
  EXPECT_EQ(bare.error,
            "'Greeting{...}' needs its plugin's schema, and none is loaded "
            "(the app's assets folder has no *.hostapi file)");
}

TEST(SchemaNotation, ReadsTypedStepsAsTheirChannelsAndValues) {
  const auto schemas = SchemasOf({{"", kGreeter}});
  // Arguments come out of order and across lines, with a trailing comma and a # comment. The
  // expect result line is written after the expect call and its reply that happened while the
  // first call waited.
  const ParseResult parsed = ParseScenario(
      "call GreeterHostApi.greet(\n"
      "    tone: Tone.kLoud, name: \"Ada\",  # any order, over lines\n"
      ")\n"
      "expect call GreeterEvents.greeted within 2s\n"
      "reply error \"busy\" \"not now\"\n"
      "expect result Greeting{tone: Tone.kPlain, text: \"hi\"}\n"
      "call GreeterHostApi.greet(name: \"Bo\")\n"
      "expect call GreeterEvents.greeted(greeting: @129[\"x\", 0, 1, \"en\"])\n"
      "reply result true\n",
      schemas.get());
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  const auto& steps = parsed.scenario.steps;
  // Nine lines give six steps, because expect result does not become a step: it is stored as step
  // 0's expectation.
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].channel, kGreet);
  // Arguments are laid out by declared position, name then tone, whatever order they were written
  // in, and Tone.kLoud becomes its value 5.
  EXPECT_EQ(steps[0].message, ParseValue("[\"Ada\", 5]").value);
  // A successful result is wrapped in a one-element list. Greeting's unwritten nullable fields,
  // times_before and language, are filled in as null.
  EXPECT_EQ(steps[0].expectation.reply,
            ParseValue("[@129[\"hi\", 0, null, null]]", schemas.get()).value);
  EXPECT_EQ(steps[1].type, Step::Type::kExpectMessage);
  EXPECT_EQ(steps[1].channel,
            "dev.vireo.hostapi.greeter.GreeterEvents.greeted");
  // An expect call with no argument list matches any value.
  EXPECT_TRUE(steps[1].any_value);
  // "within 2s" is kept as a duration counted in milliseconds.
  EXPECT_EQ(steps[1].within.count(), 2000);
  // A reply error becomes [code, message, details]; the details are not written, so they are null.
  EXPECT_EQ(steps[2].message,
            ParseValue("[\"busy\", \"not now\", null]").value);
  // A nullable argument left out is null.
  EXPECT_EQ(steps[3].message, ParseValue("[\"Bo\", null]").value);
  // A reply result becomes a one-element list, just as an expected result does.
  EXPECT_EQ(steps[5].message, ParseValue("[true]").value);
  // An int, written 1 or 1L, is an int64 where the schema says int.
  const ParseResult ints = ParseScenario(
      "call ch [Greeting{text: \"a\", tone: 0, times_before: 1}, "
      "Batch{items: [Greeting{text: \"b\", tone: 0, times_before: 2L}], "
      "by_name: {}}]",
      schemas.get());
  ASSERT_TRUE(ints.ok) << ints.error;
  const Value& ints_message = ints.scenario.steps[0].message;
  // items[0] is the first Greeting and items[2] is its times_before, written as 1 and stored as an
  // int64.
  EXPECT_EQ(ints_message.items[0].items[2], Value::Int64(1));
  // The path is Batch, then its items field, then that list's first Greeting, then times_before.
  // 2L is an int64 too, so both spellings end up the same.
  EXPECT_EQ(ints_message.items[1].items[0].items[0].items[2], Value::Int64(2));
}

TEST(SchemaNotation, WritesTypedStepsThatReadBack) {
  const auto schemas = SchemasOf({{"", kGreeter}});
  // Each as the writer puts it: nulls left out, enums by name.
  const std::string text =
      "call GreeterHostApi.greet(name: \"Ada\", tone: Tone.kLoud)\n"
      "expect call GreeterEvents.greeted(greeting: Greeting{text: \"a\", "
      "tone: Tone.kPlain, language: \"en\"}) within 1s\n"
      "reply result true\n"
      "expect result Greeting{text: \"A\", tone: Tone.kLoud}\n"
      "call GreeterHostApi.forget(name: \"Ada\")\n"
      "expect call GreeterEvents.greeted\n"
      "reply error \"busy\" null {\"retry\": 1}\n"
      "expect result null\n"
      // Not the method's: a raw reply, an enum value no name has, a list
      // of the older, shorter shape.
      "call GreeterHostApi.greet(name: \"Bo\")\n"
      "expect reply [\"busy\", \"not now\", null]\n"
      "call ch [Greeting{text: \"a\", tone: 3}, @129[\"b\", 5, null]]\n"
      // An int field reads as an int64, as the generated code writes it;
      // an int32 there is written by position.
      "call ch [Greeting{text: \"c\", tone: Tone.kPlain, times_before: 7}, "
      "@129[\"d\", 0, 7]]\n"
      "expect reply [Batch{items: [], by_name: {\"a\": Tone.kLoud}}]\n";
  // The text must parse under the schema before it can be written back line for line.
  const ParseResult parsed = ParseScenario(text, schemas.get());
  ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column << " "
                         << parsed.error;
  // Each line where the text had it: an expectation below the message
  // steps that ran while its call waited.
  std::map<int, std::string> lines;
  // StepText and ExpectationText each return one line with its newline, since their concatenation
  // must match text exactly.
  for (const Step& step : parsed.scenario.steps) {
    lines[step.line] = StepText(step, schemas.get());
    // An expectation keeps its own line number. So the expect result written three lines after its
    // call is put back where it stood, not next to the call.
    if (step.expectation.type != Expectation::Type::kNone) {
      // The step's channel tells which method's result this expectation checks, which decides how
      // the value is written by name.
      lines[step.expectation.line] =
          ExpectationText(step.expectation, schemas.get(), step.channel);
    }
  }
  std::string written;
  // std::map walks in ascending line order, so the pieces are joined in the order they appear in
  // the text.
  for (const auto& [line, line_text] : lines) written += line_text;
  EXPECT_EQ(written, text);
}

TEST(SchemaNotation, NamesOfTwoPackagesAreToldApartByTheirChannel) {
  // Both packages declare a class Greeting, and both use the type code 129 for it.
  const auto schemas = SchemasOf({{"", kGreeter}, {"", kOther}});
  // On a channel of neither package the name is ambiguous.
  const ParseResult ambiguous =
      ParseScenario("call ch Greeting{text: \"a\"}", schemas.get());
  // "ch" belongs to neither package, so nothing says which Greeting is meant.
  EXPECT_EQ(ambiguous.error,
            "class 'Greeting' is declared by a.hostapi and b.hostapi; it "
            "cannot be told apart here");
  // The method chooses the package: send takes the other package's Greeting, while a raw channel
  // under the greeter package takes greeter's, which is why tone must be given.
  const ParseResult typed = ParseScenario(
      "call OtherHostApi.send(greeting: Greeting{text: \"a\"})\n"
      "call dev.vireo.hostapi.greeter.x [Greeting{text: \"a\", tone: 0}]\n",
      schemas.get());
  ASSERT_TRUE(typed.ok) << typed.error;
  // The other package's class, whose code is also 129.
  EXPECT_EQ(typed.scenario.steps[0].message.items[0].schema_class->schema->file,
            "b.hostapi");
  EXPECT_EQ(typed.scenario.steps[1].message.items[0].schema_class->schema->file,
            "a.hostapi");

  // The codec reads each channel's codes with its package's classes; off
  // them a code two packages use is unknown.
  const std::vector<std::uint8_t> bytes =
      Encode(typed.scenario.steps[0].message.items[0]);
  // Encoding writes only code 129 and a one-element list. Decoding with the other package's
  // classes reads that back as its Greeting.
  EXPECT_EQ(ToText(Decode(bytes, &schemas->ClassesFor(
                                     "dev.vireo.hostapi.other.OtherHostApi.send"))
                       .value),
            "Greeting{text: \"a\"}");
  // Under greeter's classes the same bytes are refused, because its Greeting needs 3 to 4
  // elements.
  EXPECT_EQ(Decode(bytes, &schemas->ClassesFor(kGreet)).error,
            "class 129 is not a list of 3 to 4 elements at byte 0");
  // "ch" belongs to no package, so no class has code 129 there.
  EXPECT_EQ(Decode(bytes, &schemas->ClassesFor("ch")).error,
            "unknown type code 129 at byte 0");
}

TEST(SchemaNotation, RefusesSchemasThatCannotSpeakTogether) {
  const struct {
    // File name and contents. The errors below quote the name, and for a clash they quote both
    // files and the package.
    std::vector<SchemaSet::SchemaText> texts;
    // The "as x" case shows that a class is compared by the name given after as, so it clashes
    // with a class actually named x.
    std::string error;
  } cases[] = {
      {{{"a.hostapi", "package p;"}},
       "schema a.hostapi:1:11: expected 'namespace', found the end of the "
       "file"},
      {{{"a.hostapi", "package p; namespace a; class A { x: int; }"},
        {"b.hostapi", "package p; namespace b; class A { x: int; }"}},
       "schemas a.hostapi and b.hostapi both declare class 'A' for the "
       "channels of package 'p'"},
      {{{"a.hostapi", "package p; namespace a; class A as x { y: int; }"},
        {"b.hostapi", "package p; namespace b; class x { y: int; }"}},
       "schemas a.hostapi and b.hostapi both declare class 'x' for the "
       "channels of package 'p'"},
      {{{"a.hostapi", "package p; namespace a; enum E { k; }"},
        {"b.hostapi", "package p; namespace b; enum E { k; }"}},
       "schemas a.hostapi and b.hostapi both declare enum 'E' for the "
       "channels of package 'p'"},
      {{{"a.hostapi", "package p; namespace a; host_api H { m(); }"},
        {"b.hostapi", "package p; namespace b; host_api H { m(); }"}},
       "schemas a.hostapi and b.hostapi both declare API 'H' for the "
       "channels of package 'p'"},
      {{{"a.hostapi", "package p; namespace a; class bytes { x: int; }"}},
       "schema a.hostapi: class name 'bytes' cannot be written in scenarios "
       "(a word of the value syntax)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // All texts are loaded together, so clashes across files are found. A failed load leaves
    // schemas null and fills in error.
    const SchemaSet::LoadResult loaded = SchemaSet::FromTexts(c.texts);
    EXPECT_EQ(loaded.schemas, nullptr);
    EXPECT_EQ(loaded.error, c.error);
  }
  // Different packages may reuse names and codes.
  EXPECT_NE(SchemaSet::FromTexts({{"a.hostapi", kGreeter},
                                  {"b.hostapi", kOther}})
                .schemas,
            nullptr);

  // The count of schemas is bounded, at the limit and one past it.
  std::vector<SchemaSet::SchemaText> many;
  // This builds one file more than kMaxSchemaFiles, each in its own package so only the count can
  // fail. The error shows the limit of 64 and names the first file past it, s64.hostapi.
  for (std::size_t i = 0; i <= kMaxSchemaFiles; ++i) {
    many.push_back({"s" + std::to_string(i) + ".hostapi",
                    "package p" + std::to_string(i) + "; namespace n;"});
  }
  EXPECT_EQ(SchemaSet::FromTexts(many).error,
            "more than 64 schemas (s64.hostapi is one too many)");
  // Dropping the last file leaves exactly the limit, which must load.
  many.pop_back();
  EXPECT_NE(SchemaSet::FromTexts(many).schemas, nullptr);
}

}  // namespace
}  // namespace engine_standin::script
