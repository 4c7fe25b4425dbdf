// Method calls and event streams in scenarios: reading and writing their
// steps and expectations (scenario.h describes them; the rest of the
// grammar is in scenario.cc and scenario_text.cc).

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/scenario.h"
#include "platform/engine/scenario_syntax.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {

namespace {

// The parts with a blank between each two. (Built by appending: GCC 12
// warns falsely about "literal" + string temporaries when optimizing.)
std::string Joined(const std::vector<std::string>& parts) {
  // No blank goes before the first part; every later part gets one. Example: {"error", "\"E1\"",
  // "null"} gives "error \"E1\" null".
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// These are the characters allowed in an unquoted method name. MethodText puts any name containing
// another character in quotes.
bool IsMethodChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Whether the word just read ends there: a blank, the line's end or a
// comment follows.
bool AtWordEnd(StepReader& reader) {
  // SkipBlanks moves the position only when a blank follows. If the position is unchanged, some
  // other character touches the word.
  if (reader.AtLineEnd()) return true;
  const std::size_t at = reader.Position();
  reader.SkipBlanks();
  return reader.Position() != at;
}

// A method's name: a word, or a quoted name.
std::string Method(StepReader& reader) {
  // A quoted name may hold any characters. For "get-x", Word reads "get", AtWordEnd then sees '-',
  // and the step fails with the hint to quote the name.
  reader.SkipBlanks();
  if (reader.AtQuote()) return reader.QuotedString();
  const std::size_t start = reader.Position();
  std::string method = reader.Word();
  if (method.empty() && reader.AtLineEnd()) {
    reader.Fail(start, "missing method name");
  }
  if (method.empty() || !AtWordEnd(reader)) {
    reader.Fail(start,
                "a method name of other characters than letters, digits and "
                "'_' is written in quotes");
  }
  return method;
}

// Whether an optional part may follow on the line: not its end, and not
// the step's time.
bool MoreOnLine(StepReader& reader) {
  // The check also stops at "within", so that in 'expect success within 5s' the word within is not
  // read as the value.
  reader.SkipBlanks();
  return !reader.AtLineEnd() && !reader.NextWordIs("within");
}

void Within(StepReader& reader, Step& step) {
  reader.SkipBlanks();
  // The time is optional. Without it, step.within keeps the default that the caller set.
  if (!reader.NextWordIs("within")) return;
  reader.Word();
  reader.SkipBlanks();
  step.within = reader.Time();
}

// The next word must be `word`.
void Expect(StepReader& reader, std::string_view word, std::string_view after) {
  reader.SkipBlanks();
  const std::size_t start = reader.Position();
  if (reader.Word() != word) {
    reader.Fail(start, "expected '" + std::string(word) + "' after '" +
                           std::string(after) + "'");
  }
}

// An error's message: a string or null.
Value ErrorMessage(StepReader& reader) {
  // Parsed as any value and then checked, so a message such as 42 fails at its own start.
  const std::size_t start = reader.Position();
  Value message = reader.ParseValue();
  if (message.kind != Kind::kString && message.kind != Kind::kNull) {
    reader.Fail(start, "an error's message is a string or null");
  }
  return message;
}

// ["<code>" [<message> [<details>]]] after "error".
void ErrorFields(StepReader& reader, EnvelopePattern& pattern) {
  // Each field needs the one before it: a message only after a code, details only after a message.
  // An unquoted word where the code belongs fails through FailUnquotedCode, while nothing after
  // "error" matches any error.
  pattern.kind = Envelope::Kind::kError;
  reader.SkipBlanks();
  if (!reader.AtQuote()) {
    if (MoreOnLine(reader)) FailUnquotedCode(reader);
    return;
  }
  pattern.has_code = true;
  pattern.code = reader.QuotedString();
  if (!MoreOnLine(reader)) return;
  pattern.has_message = true;
  pattern.message = ErrorMessage(reader);
  if (!MoreOnLine(reader)) return;
  pattern.has_value = true;
  pattern.value = reader.ParseValue();
}

// The channel of the nearest 'listen' above, whose stream an event step
// takes from.
std::string ListenedChannel(StepReader& reader, std::size_t start,
                            const Scenario& scenario) {
  // Walks back from the latest step. The first 'listen' found ends the search, whatever its
  // channel.
  for (std::size_t i = scenario.steps.size(); i-- > 0;) {
    const Step& step = scenario.steps[i];
    if (step.type == Step::Type::kInvoke && step.method == "listen") {
      return step.channel;
    }
  }
  reader.Fail(start, "an event step must follow a 'listen'");
}

// The index of the 'expect invoke' step that an 'answer' at `start`
// answers: the nearest above, which must not have an answer yet.
std::size_t AnsweredCall(StepReader& reader, std::size_t start,
                         const Scenario& scenario) {
  // Walks back from the latest step. If an 'answer' comes up before any 'expect invoke', the
  // nearest call is already answered, so a second 'answer' fails. Example: expect invoke, answer,
  // answer fails on the third step.
  for (std::size_t i = scenario.steps.size(); i-- > 0;) {
    const Step& step = scenario.steps[i];
    if (step.type == Step::Type::kAnswer) {
      reader.Fail(start, "the call above already has an answer");
    }
    if (step.type == Step::Type::kExpectInvoke) return i;
  }
  reader.Fail(start, "'answer' must follow an 'expect invoke'");
}

// Unlike ErrorFields, this requires the error code. The message and details are optional, and a
// success with no value leaves answer.value as it was.
void ParseAnswer(StepReader& reader, Envelope& answer) {
  reader.SkipBlanks();
  const std::size_t start = reader.Position();
  const std::string kind = reader.Word();
  if (kind == "success") {
    answer.kind = Envelope::Kind::kSuccess;
    if (MoreOnLine(reader)) answer.value = reader.ParseValue();
  } else if (kind == "error") {
    answer.kind = Envelope::Kind::kError;
    reader.SkipBlanks();
    if (!reader.AtQuote()) FailUnquotedCode(reader);
    answer.code = reader.QuotedString();
    if (MoreOnLine(reader)) answer.message = ErrorMessage(reader);
    if (MoreOnLine(reader)) answer.value = reader.ParseValue();
  } else if (kind == "not") {
    Expect(reader, "implemented", "answer not");
    answer.kind = Envelope::Kind::kEmpty;
  } else {
    reader.Fail(start,
                "expected success, error or not implemented after 'answer'");
  }
}

}  // namespace

// Writes only the fields the pattern checks, in the order ErrorFields reads them. The message and
// details are written only together with a code, because ErrorFields reads them only after one.
std::string EnvelopePatternText(const EnvelopePattern& pattern, bool as_event) {
  switch (pattern.kind) {
    case Envelope::Kind::kSuccess: {
      const std::string kind = as_event ? "event" : "success";
      return pattern.has_value ? Joined({kind, ToText(pattern.value)}) : kind;
    }
    case Envelope::Kind::kError: {
      std::vector<std::string> parts = {as_event ? "error event" : "error"};
      if (pattern.has_code)
        parts.push_back(ToText(Value::String(pattern.code)));
      if (pattern.has_code && pattern.has_message) {
        parts.push_back(ToText(pattern.message));
        if (pattern.has_value) parts.push_back(ToText(pattern.value));
      }
      return Joined(parts);
    }
    case Envelope::Kind::kEmpty:
      return as_event ? "end of stream" : "not implemented";
  }
  return "";
}

// The pattern checks every field the envelope carries: the value for success and error, plus the
// code and message for an error. An empty envelope checks only its kind.
EnvelopePattern ExactPattern(const Envelope& envelope) {
  EnvelopePattern pattern;
  pattern.kind = envelope.kind;
  pattern.has_value = envelope.kind != Envelope::Kind::kEmpty;
  pattern.value = envelope.value;
  pattern.has_code = pattern.has_message =
      envelope.kind == Envelope::Kind::kError;
  pattern.code = envelope.code;
  pattern.message = envelope.message;
  return pattern;
}

// A field the pattern does not check matches any envelope value. The kinds must always be equal.
bool Matches(const EnvelopePattern& pattern, const Envelope& envelope) {
  return pattern.kind == envelope.kind &&
         (!pattern.has_value || pattern.value == envelope.value) &&
         (!pattern.has_code || pattern.code == envelope.code) &&
         (!pattern.has_message || pattern.message == envelope.message);
}

// Never returns: both paths end in Fail. A missing word and an unquoted one get different
// messages, and the second shows the word in quotes as it should be written.
void FailUnquotedCode(StepReader& reader) {
  const std::size_t start = reader.Position();
  const std::string word = reader.Word();
  if (word.empty()) reader.Fail(start, "expected the error's code in quotes");
  reader.Fail(start, "an error's code is written in quotes: \"" + word + "\"");
}

bool IsMethodStepWord(std::string_view word) {
  return word == "invoke" || word == "listen" || word == "cancel" ||
         word == "answer";
}

// 'answer' uses the channel of the call it answers, so that names in its value are looked up in
// that channel's schema. 'cancel' reads no value, so its message stays as default. 'listen' and
// 'invoke' both require a value.
void ParseMethodStep(StepReader& reader, std::string_view word,
                     std::size_t start, const Scenario& scenario, Step& step) {
  if (word == "answer") {
    step.type = Step::Type::kAnswer;
    step.answers = AnsweredCall(reader, start, scenario);
    reader.UseChannel(scenario.steps[step.answers].channel);
    ParseAnswer(reader, step.answer);
    return;
  }
  step.type = Step::Type::kInvoke;
  step.channel = reader.Channel();
  if (word == "cancel") {
    step.method = "cancel";
    return;
  }
  // 'listen' is stored as an invoke of the method "listen", which is how ListenedChannel and
  // MethodStepText find it.
  step.method = word == "listen" ? "listen" : Method(reader);
  reader.SkipBlanks();
  if (reader.AtLineEnd()) {
    reader.Fail(reader.Position(), word == "listen"
                                       ? "missing value after the channel"
                                       : "missing value after the method");
  }
  step.message = reader.ParseValue();
}

// 'error' is a method message step only when 'event' follows. Otherwise 'expect error' is an
// expectation attached to a call. NextWordIs does not consume the word.
bool IsMethodMessageStep(StepReader& reader, std::string_view kind) {
  if (kind == "event" || kind == "end" || kind == "invoke") return true;
  if (kind != "error") return false;
  reader.SkipBlanks();
  return reader.NextWordIs("event");
}

void ParseMethodMessageStep(StepReader& reader, std::string_view kind,
                            std::size_t start, const Scenario& scenario,
                            Step& step) {
  // Every step read here waits kDefaultMessageWait unless a 'within' follows.
  step.within = kDefaultMessageWait;
  if (kind == "invoke") {
    step.type = Step::Type::kExpectInvoke;
    step.channel = reader.Channel();
    step.method = Method(reader);
    // With nothing but the line end or 'within' after the method, any message value is accepted.
    step.any_value = !MoreOnLine(reader);
    if (!step.any_value) step.message = reader.ParseValue();
    Within(reader, step);
    return;
  }
  step.type = Step::Type::kExpectEvent;
  // An event has no channel of its own; it takes the channel of the nearest 'listen' above, which
  // also sets the schema used for its values.
  step.channel = ListenedChannel(reader, start, scenario);
  reader.UseChannel(step.channel);
  if (kind == "event") {
    step.event.kind = Envelope::Kind::kSuccess;
    step.event.has_value = MoreOnLine(reader);
    if (step.event.has_value) step.event.value = reader.ParseValue();
  } else if (kind == "error") {
    Expect(reader, "event", "expect error");
    ErrorFields(reader, step.event);
  } else {
    Expect(reader, "of", "expect end");
    Expect(reader, "stream", "expect end of");
    step.event.kind = Envelope::Kind::kEmpty;
  }
  Within(reader, step);
}

// Reads the expectation of an 'invoke': success, error or not implemented. The call's words reach
// the last branch only because AttachExpectation admits them for every call.
Expectation ParseEnvelopeExpectation(StepReader& reader, std::size_t kind_start,
                                     std::string_view kind) {
  Expectation expectation;
  expectation.type = Expectation::Type::kEnvelope;
  EnvelopePattern& pattern = expectation.envelope;
  if (kind == "success") {
    pattern.kind = Envelope::Kind::kSuccess;
    pattern.has_value = MoreOnLine(reader);
    if (pattern.has_value) pattern.value = reader.ParseValue();
  } else if (kind == "error") {
    ErrorFields(reader, pattern);
  } else if (kind == "not") {
    Expect(reader, "implemented", "expect not");
    pattern.kind = Envelope::Kind::kEmpty;
  } else {  // ok, reply, unhandled (the parser knows no others)
    reader.Fail(kind_start, "'expect " + std::string(kind) +
                                "' is for 'call'; an invoke expects "
                                "success, error or not implemented");
  }
  return expectation;
}

// An empty name, or one with any character outside IsMethodChar, is written quoted. Example:
// "get-x" is written as "\"get-x\"", and get_x stays as it is.
std::string MethodText(const std::string& method) {
  bool plain = !method.empty();
  for (char c : method) plain = plain && IsMethodChar(c);
  return plain ? method : ToText(Value::String(method));
}

// Unlike EnvelopePatternText, this writes every field of the envelope, formatting each value with
// `text`.
std::string EnvelopeText(const Envelope& envelope, bool as_event,
                         std::string (*text)(const Value&)) {
  switch (envelope.kind) {
    case Envelope::Kind::kSuccess:
      return Joined({as_event ? "event" : "success", text(envelope.value)});
    case Envelope::Kind::kError:
      // The code, message and details are always written together, null ones included, so the
      // order stays fixed for a reader.
      return Joined({as_event ? "error event" : "error",
                     ToText(Value::String(envelope.code)),
                     text(envelope.message), text(envelope.value)});
    case Envelope::Kind::kEmpty:
      return as_event ? "end of stream" : "not implemented";
  }
  return "";
}

// Steps of other types give an empty string. Invoke and answer lines never carry a 'within'.
std::string MethodStepText(const Step& step) {
  std::string text;
  switch (step.type) {
    case Step::Type::kInvoke:
      if (step.method == "listen") {
        return Joined(
            {"listen", ChannelText(step.channel), ToText(step.message)});
      }
      // A cancel whose message is not null is written as 'invoke <channel> cancel <value>', which
      // reads back as the same step.
      if (step.method == "cancel" && step.message.kind == Kind::kNull) {
        return Joined({"cancel", ChannelText(step.channel)});
      }
      return Joined({"invoke", ChannelText(step.channel),
                     MethodText(step.method), ToText(step.message)});
    case Step::Type::kExpectEvent:
      text = Joined({"expect", EnvelopePatternText(step.event, true)});
      break;
    case Step::Type::kExpectInvoke:
      text = Joined({"expect invoke", ChannelText(step.channel),
                     MethodText(step.method)});
      if (!step.any_value) text = Joined({text, ToText(step.message)});
      break;
    case Step::Type::kAnswer:
      return Joined({"answer", EnvelopeText(step.answer, false)});
    default:
      return "";
  }
  // Only a non-default wait is written, so a step read without 'within' is written without one.
  if (step.within != kDefaultMessageWait) {
    text = Joined({text, "within", WaitText(step.within)});
  }
  return text;
}

}  // namespace engine_standin::script
