// Writing scenario steps: the inverse of the parser in scenario.cc, for
// recordings. Values are written by ToText (script_value.h), which reads
// back to an equal value.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/engine/scenario.h"
#include "platform/engine/scenario_syntax.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {

namespace {

// A channel the parser reads as one bare word: no blanks, controls or
// quotes at the start, and only well-formed text (a quoted name spells
// other bytes as escapes).
// "within" after 'expect no message' is the time, and '#' starts a comment
// there.
bool IsPlainWord(std::string_view name) {
  if (name.empty() || name.front() == '"' || name.front() == '#' ||
      name == "within") {
    return false;
  }
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f || c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool IsWritableChannel(std::string_view channel) {
  return !channel.empty() &&
         channel.substr(0, kNimbusShortPrefix.size()) != kNimbusShortPrefix;
}

std::string ChannelText(std::string_view channel) {
  const std::string name = ShortChannel(channel);
  if (IsPlainWord(name)) return name;
  return ToText(Value::String(name));
}

std::string WaitText(std::chrono::milliseconds time) {
  const auto ms = time.count();
  if (ms != 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

std::string StepText(const Step& step) {
  std::string text;
  switch (step.type) {
    case Step::Type::kCall:
      text = "call " + ChannelText(step.channel) + " " + ToText(step.message);
      break;
    case Step::Type::kClose:
      text = "close";
      break;
    case Step::Type::kExpectMessage:
      text = "expect message " + ChannelText(step.channel);
      if (!step.any_value) text += " " + ToText(step.message);
      if (step.within != kDefaultMessageWait) {
        text += " within " + WaitText(step.within);
      }
      break;
    case Step::Type::kExpectNoMessage:
      text = "expect no message";
      if (!step.channel.empty()) text += " " + ChannelText(step.channel);
      if (step.within.count() != 0) text += " within " + WaitText(step.within);
      break;
    case Step::Type::kReply:
      text = "reply " + ToText(step.message);
      break;
    case Step::Type::kInvoke:
    case Step::Type::kExpectEvent:
    case Step::Type::kExpectInvoke:
    case Step::Type::kAnswer:
      text = MethodStepText(step);
      break;
  }
  return text + "\n";
}

std::string ExpectationText(const Expectation& expectation) {
  switch (expectation.type) {
    case Expectation::Type::kNone:
      return "";
    case Expectation::Type::kOk:
      return "expect ok\n";
    case Expectation::Type::kUnhandled:
      return "expect unhandled\n";
    case Expectation::Type::kError:
      return expectation.has_error_code
                 ? "expect error " +
                       ToText(Value::String(expectation.error_code)) + "\n"
                 : "expect error\n";
    case Expectation::Type::kReply:
      return "expect reply " + ToText(expectation.reply) + "\n";
    case Expectation::Type::kEnvelope:
      return "expect " + EnvelopePatternText(expectation.envelope, false) +
             "\n";
  }
  return "";
}

}  // namespace engine_standin::script
