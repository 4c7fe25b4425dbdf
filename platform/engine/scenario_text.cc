// Writing scenario steps: the inverse of the parser in scenario.cc, for
// recordings. Values are written by ToText (script_value.h), which reads
// back to an equal value.

#include <chrono>
#include <optional>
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
// there; a '(' could make 'call <word>.<word>(' a typed call.
bool IsPlainWord(std::string_view name) {
  // Any one of these makes the parser read the name as something other than a bare channel word,
  // so the name falls back to a quoted string.
  if (name.empty() || name.front() == '"' || name.front() == '#' ||
      name == "within" || name.find('(') != std::string_view::npos) {
    return false;
  }
  // A byte at or below the space (blanks and controls), DEL, or any byte from 0x80 up forces
  // quoting, so every non-ASCII name is written quoted.
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f || c >= 0x80) return false;
  }
  return true;
}

// The method of `channel` in `direction`, when there are schemas.
std::optional<SchemaMethod> MethodOf(const SchemaSet* schemas,
                                     std::string_view channel,
                                     hostapi_gen::ApiDirection direction) {
  // Without schemas no step is written in typed form, and each caller falls back to the raw
  // channel and value.
  if (schemas == nullptr) return std::nullopt;
  std::optional<SchemaMethod> method = schemas->MethodOfChannel(channel);
  // A method whose API faces the other direction counts as no method. Calls look up host-direction
  // methods, while expectations and replies look up script-direction ones.
  if (method && method->api->direction != direction) return std::nullopt;
  return method;
}

// "<Api>.<method>(<name>: <value>, ...)" for `arguments`, leaving out the
// nulls (which read back as left out); none when they are not the
// method's.
std::optional<std::string> TypedCallText(const SchemaMethod& method,
                                         const Value& arguments) {
  const auto& parameters = method.method->parameters;
  // Anything other than a list with exactly one item per parameter makes the caller write the
  // untyped form.
  if (arguments.kind != Kind::kList ||
      arguments.items.size() != parameters.size()) {
    return std::nullopt;
  }
  std::string text = method.api->name + "." + method.method->name + "(";
  bool first = true;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Value& argument = arguments.items[i];
    // Each argument, nulls included, must read back as its parameter's type, or the whole call
    // falls back to untyped text.
    if (!ReadsBackAs(*method.schema->set, *method.schema, parameters[i].type,
                     argument)) {
      return std::nullopt;
    }
    // A null passes the check above and is then dropped; for arguments [1, null, 3] against
    // parameters (a, b, c), only a and c are written.
    if (argument.kind == Kind::kNull) continue;
    if (!first) text += ", ";
    first = false;
    text += parameters[i].name + ": " +
            ToText(argument, parameters[i].type, *method.schema);
  }
  return text + ")";
}

// A method's success value as 'result' writes it, when `reply` is one.
std::optional<std::string> ResultText(const SchemaMethod& method,
                                      const Value& reply) {
  // A success reply is a one-element list that holds the result.
  if (reply.kind != Kind::kList || reply.items.size() != 1) return std::nullopt;
  const Value& result = reply.items[0];
  // A method without a declared result accepts only a null result, which is written as the word
  // null.
  if (!method.method->result) {
    if (result.kind != Kind::kNull) return std::nullopt;
    return "null";
  }
  if (!ReadsBackAs(*method.schema->set, *method.schema,
                   *method.method->result, result)) {
    return std::nullopt;
  }
  return ToText(result, *method.method->result, *method.schema);
}

// 'error "<code>" <message> <details>' when `reply` is an error.
std::optional<std::string> ReplyErrorText(const Value& reply) {
  // The error shape is three items: a string code, a message that is a string or null, and a
  // details value of any kind.
  if (reply.kind != Kind::kList || reply.items.size() != 3 ||
      reply.items[0].kind != Kind::kString ||
      (reply.items[1].kind != Kind::kString &&
       reply.items[1].kind != Kind::kNull)) {
    return std::nullopt;
  }
  return "error " + ToText(reply.items[0]) + " " + ToText(reply.items[1]) +
         " " + ToText(reply.items[2]);
}

}  // namespace

bool IsWritableChannel(std::string_view channel) {
  // substr clips to the channel's length, so a channel shorter than the prefix never matches it
  // and counts as writable.
  return !channel.empty() &&
         channel.substr(0, kNimbusShortPrefix.size()) != kNimbusShortPrefix;
}

std::string ChannelText(std::string_view channel) {
  // The short form of the channel is what gets tested and written; when it is not a plain word it
  // becomes a quoted string literal.
  const std::string name = ShortChannel(channel);
  if (IsPlainWord(name)) return name;
  return ToText(Value::String(name));
}

std::string WaitText(std::chrono::milliseconds time) {
  const auto ms = time.count();
  // Whole seconds use the s unit: 3000 gives 3s, 1500 gives 1500ms, and 0 gives 0ms, because zero
  // is excluded from the seconds form.
  if (ms != 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

std::string StepText(const Step& step, const SchemaSet* schemas) {
  using hostapi_gen::ApiDirection;
  std::string text;
  switch (step.type) {
    case Step::Type::kCall: {
      // A call travels to the host, so only a host-direction method can make it a typed call.
      const auto method =
          MethodOf(schemas, step.channel, ApiDirection::kHost);
      std::optional<std::string> typed;
      if (method) typed = TypedCallText(*method, step.message);
      // Falls back to the channel and raw value when no method is known or the arguments do not
      // fit it.
      text = typed ? "call " + *typed
                   : "call " + ChannelText(step.channel) + " " +
                         ToText(step.message);
      break;
    }
    case Step::Type::kClose:
      text = "close";
      break;
    case Step::Type::kExpectMessage: {
      const auto method =
          MethodOf(schemas, step.channel, ApiDirection::kScript);
      std::optional<std::string> typed;
      // An any-value expectation names only the method and writes no argument list.
      if (method && step.any_value) {
        typed = method->api->name + "." + method->method->name;
      } else if (method) {
        typed = TypedCallText(*method, step.message);
      }
      if (typed) {
        text = "expect call " + *typed;
      } else {
        text = "expect message " + ChannelText(step.channel);
        if (!step.any_value) text += " " + ToText(step.message);
      }
      // The wait is written only when it differs from the default, so the default reads back from
      // its absence.
      if (step.within != kDefaultMessageWait) {
        text += " within " + WaitText(step.within);
      }
      break;
    }
    case Step::Type::kExpectNoMessage:
      text = "expect no message";
      // An empty channel means any channel and is left out; a zero wait is left out too.
      if (!step.channel.empty()) text += " " + ChannelText(step.channel);
      if (step.within.count() != 0) text += " within " + WaitText(step.within);
      break;
    case Step::Type::kReply: {
      const auto method =
          MethodOf(schemas, step.channel, ApiDirection::kScript);
      std::optional<std::string> typed;
      if (method) {
        // The reply is tried first as a typed success result, then as the error form; a reply that
        // fits neither is written as its raw value.
        if (auto result = ResultText(*method, step.message)) {
          typed = "result " + *result;
        } else {
          typed = ReplyErrorText(step.message);
        }
      }
      // Without a known method the raw value is written, even when it has the error shape.
      text = "reply " + (typed ? *typed : ToText(step.message));
      break;
    }
    case Step::Type::kInvoke:
    case Step::Type::kExpectEvent:
    case Step::Type::kExpectInvoke:
    case Step::Type::kAnswer:
      // These method steps are written by MethodStepText rather than here.
      text = MethodStepText(step);
      break;
  }
  // Each step is written as exactly one line.
  return text + "\n";
}

std::string ExpectationText(const Expectation& expectation,
                            const SchemaSet* schemas,
                            std::string_view call_channel) {
  switch (expectation.type) {
    case Expectation::Type::kNone:
      // No expectation writes nothing, not even a newline, so it adds no line to the recording.
      return "";
    case Expectation::Type::kOk:
      return "expect ok\n";
    case Expectation::Type::kUnhandled:
      return "expect unhandled\n";
    case Expectation::Type::kError:
      // The code is quoted through ToText of a string value; without a code the bare form matches
      // any error.
      return expectation.has_error_code
                 ? "expect error " +
                       ToText(Value::String(expectation.error_code)) + "\n"
                 : "expect error\n";
    case Expectation::Type::kReply: {
      // The expectation belongs to the call, so its method is looked up on the call's channel in
      // the host direction.
      const auto method = MethodOf(schemas, call_channel,
                                   hostapi_gen::ApiDirection::kHost);
      if (method) {
        if (auto result = ResultText(*method, expectation.reply)) {
          return "expect result " + *result + "\n";
        }
      }
      // Used when there are no schemas, no method, or a reply that does not fit the method's
      // result.
      return "expect reply " + ToText(expectation.reply) + "\n";
    }
    case Expectation::Type::kEnvelope:
      return "expect " + EnvelopePatternText(expectation.envelope, false) +
             "\n";
  }
  // Reached only for a type value outside the listed enumerators.
  return "";
}

}  // namespace engine_standin::script
