// Scenarios: what the stand-in's script side does once the engine has drawn
// its first frame.
//
// A scenario is a UTF-8 text of steps, one per line; blank lines and text
// after '#' (outside strings) are ignored:
//
//   call <channel> <value>    send <value> on <channel>; its reply is
//                             waited for as said below
//   expect ok                 the reply is a one-element list (success)
//   expect error ["<code>"]   the reply is a three-element list whose first
//                             two elements are strings (an error envelope),
//                             optionally with this code (first element)
//   expect reply <value>      the reply equals <value>
//   expect unhandled          no handler took the message
//   expect message <channel> [<value>] [within <time>]
//                             take the oldest message the host sent on
//                             <channel>, waiting for it up to <time>
//                             (default 5s); it equals <value> when one is
//                             given
//   expect no message [<channel>] [within <time>]
//                             no message (on <channel>) is waiting, nor
//                             comes within <time> (default 0: checked at
//                             once); one that does fails and is taken
//   reply <value>             answer the message taken by the nearest
//                             'expect message' above
//   close                     post WM_CLOSE to the view's top-level window;
//                             ends the scenario (nothing may follow it)
//
// Method calls and event streams (script_methods.h is their wire format):
//
//   invoke <channel> <method> <value>
//                             call <method> with the arguments <value>; its
//                             answer is waited for like a call's reply
//   expect success [<value>]  the answer is a success (with this result)
//   expect error ["<code>" [<message> [<details>]]]
//                             the answer is an error (with this code, this
//                             message, a string or null, and these details)
//   expect not implemented    the answer is empty: no such method, or no
//                             handler on the channel
//   listen <channel> <value>  invoke <channel> listen <value>: starts the
//                             channel's event stream
//   cancel <channel>          invoke <channel> cancel null: stops it
//   expect event [<value>] [within <time>]
//   expect error event ["<code>" [<message> [<details>]]] [within <time>]
//   expect end of stream [within <time>]
//                             take the oldest message the host sent on the
//                             channel of the nearest 'listen' above, waiting
//                             for it like 'expect message'; it is an event
//                             (with this value), an error event, or the
//                             stream's end (the empty message)
//   expect invoke <channel> <method> [<value>] [within <time>]
//                             take the oldest message the host sent on
//                             <channel>, waiting for it like 'expect
//                             message'; it is a call of <method> (with
//                             these arguments)
//   answer success [<value>]  answer the call taken by the nearest 'expect
//   answer error "<code>" [<message> [<details>]]
//   answer not implemented    invoke' above (a missing value, message or
//                             details is null)
//
// A method is a word of letters, digits and '_', or a "quoted" name; an
// error's code is always "quoted".
//
// A call's expectation (ok, error, reply, unhandled; at most one) checks the
// call above it, and a failure is told at the expectation's own line; an invoke's (success, error, not implemented) the invoke,
// listen or cancel above it. Message steps (expect message, expect no
// message, reply, the event steps, expect invoke, answer) may stand between
// them: they run while the call waits for its reply, which is how a
// scenario answers what the host sends before it answers the call. The
// reply is waited for at the expectation's line, or, without one, before
// the next call or close.
// <time> is a whole number followed by "ms" or "s", at most one hour.
// A channel is a word without blanks or a "quoted" name; a word starting
// with "nimbus:" stands for the prefix
// "dev.vireo.hostapi.nimbus_core_platform_interface." (the transcript
// prints these channels the same short way).
//
// Values (a value in brackets may continue over several lines):
//   null  true  false
//   5  -7             int32 (an integer outside int32 becomes int64)
//   5L                int64
//   1.5  -2e3  nan  inf  -inf      double
//   "text"            string; escapes \" \\ \n \r \t \0 \xHH \u{HEX}
//   [a, b]            list          {k: v, k2: v2}   map (keys are values)
//   bytes[1, 255]  i32[1, -2]  i64[1, 2]  f64[1.5]  f32[0.25]   typed lists
// A trailing comma before ']' or '}' is allowed.
//
// A plugin's typed interface, with its schema loaded (script_schema.h):
//   Greeting{text: "hi", times_before: 2}
//                     a data class by its name (or the name the schema
//                     gives scenarios: options{...}, response{...}), fields
//                     in any order; a nullable field left out is null, any
//                     other is an error
//   @129[e0, ...]     the same by position (a class of the step's channel)
//   Level.kHigh       an enum value (an int32)
//   call <Api>.<method>(<argument>: <value>, ...)
//                     a call of a host API method; a nullable argument left
//                     out is null. Its expectations are a call's, and:
//   expect result <value>     the reply is [<value>], its success
//   expect call <Api>.<method>[(<argument>: <value>, ...)] [within <time>]
//                     'expect message' on the script API method's channel,
//                     with these arguments (without them, any)
//   reply result <value>      answer it with its success: [<value>]
//   reply error "<code>" [<message> [<details>]]
//                     answer it with an error: [code, message, details]
// Names are checked when the scenario is read: an unknown class, field,
// enum value, API, method or argument, or a value of another type than the
// schema's, is an error that lists the names that could stand there.
//
// Bounds: values nested at most kMaxNesting levels below the top, counted
// as on the wire (a class is its code and a list: two levels), so that
// every value the script side's codec reads can be written here; at most
// kMaxSteps steps (the loader also bounds the file size). A scenario that
// breaks a rule is rejected as a whole with the line and column of the
// first problem, told in one line: an unknown word names every word that
// could stand there, and a code or name that needs quotes says so.
//
// The writing functions at the end give the text of one step, which the
// parser reads back to the same step: what a recording is made of.
//
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/script_methods.h"
#include "platform/engine/script_schema.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {

inline constexpr int kMaxNesting = 64;
inline constexpr std::size_t kMaxSteps = 10000;
inline constexpr std::string_view kNimbusPrefix =
    "dev.vireo.hostapi.nimbus_core_platform_interface.";
inline constexpr std::string_view kNimbusShortPrefix = "nimbus:";
// How long 'expect message' waits when the step gives no time.
inline constexpr std::chrono::milliseconds kDefaultMessageWait{5000};
inline constexpr std::chrono::milliseconds kMaxWait{3600 * 1000};

// What an envelope must be: an invoke's answer, or an event (where kEmpty
// is the stream's end). What is not given may be anything.
struct EnvelopePattern {
  Envelope::Kind kind = Envelope::Kind::kSuccess;
  bool has_value = false;  // kSuccess: the result; kError: the details
  Value value;
  bool has_code = false;  // kError
  std::string code;
  bool has_message = false;  // kError
  Value message;             // a string or null
};

// The pattern that only `envelope` matches.
EnvelopePattern ExactPattern(const Envelope& envelope);
bool Matches(const EnvelopePattern& pattern, const Envelope& envelope);

struct Expectation {
  // kEnvelope follows an invoke step; the others a call.
  enum class Type { kNone, kOk, kError, kReply, kUnhandled, kEnvelope };
  Type type = Type::kNone;
  int line = 0;                 // the 'expect' line, where a failure is told
  Value reply;                  // kReply
  bool has_error_code = false;  // kError
  std::string error_code;       // kError, when has_error_code
  EnvelopePattern envelope;     // kEnvelope
};

struct Step {
  enum class Type {
    kCall,
    kClose,
    kExpectMessage,
    kExpectNoMessage,
    kReply,
    kInvoke,
    kExpectEvent,
    kExpectInvoke,
    kAnswer,
  };
  Type type = Type::kCall;
  int line = 0;
  // Full name. kCall, kExpectMessage, kInvoke, kExpectInvoke;
  // kExpectNoMessage, where empty means any channel; kExpectEvent, the
  // nearest listen's; kReply, the answered message's.
  std::string channel;
  // kCall: the value sent; kExpectMessage: the value expected (unless
  // any_value); kReply: the answer; kInvoke: the arguments; kExpectInvoke:
  // the arguments expected (unless any_value).
  Value message;
  bool any_value = false;  // kExpectMessage, kExpectInvoke
  std::string method;      // kInvoke, kExpectInvoke
  EnvelopePattern event;   // kExpectEvent
  Envelope answer;         // kAnswer
  // kExpectMessage, kExpectNoMessage, kExpectEvent, kExpectInvoke: how long
  // to wait (the default of the step when it names no time).
  std::chrono::milliseconds within{0};
  // kReply: the index of the kExpectMessage step whose message it answers;
  // kAnswer: of the kExpectInvoke step.
  std::size_t answers = 0;
  Expectation expectation;  // kCall, kInvoke
  // kCall with an expectation: the index of the first step after the
  // expectation's line, which runs only once the call is answered.
  std::size_t answer_needed_by = static_cast<std::size_t>(-1);
};

// Whether the step may run while a call waits for its reply.
inline bool IsMessageStep(const Step& step) {
  switch (step.type) {
    case Step::Type::kExpectMessage:
    case Step::Type::kExpectNoMessage:
    case Step::Type::kReply:
    case Step::Type::kExpectEvent:
    case Step::Type::kExpectInvoke:
    case Step::Type::kAnswer:
      return true;
    default:
      return false;
  }
}

struct Scenario {
  std::vector<Step> steps;
  // The schemas it was read with (null: none); its values point into them.
  std::shared_ptr<const SchemaSet> schemas;
};

struct ParseResult {
  bool ok = false;
  Scenario scenario;  // when ok
  int line = 0;       // when not ok: 1-based position of the problem
  int column = 0;
  std::string error;  // when not ok: what is wrong
};

// `schemas` (may be null) are the plugins' schemas the scenario may name.
ParseResult ParseScenario(std::string_view text,
                          const SchemaSet* schemas = nullptr);

// Parses a text holding exactly one value (same syntax, may span lines).
// Errors as for ParseScenario.
struct ValueParseResult {
  bool ok = false;
  Value value;
  int line = 0;
  int column = 0;
  std::string error;
};
ValueParseResult ParseValue(std::string_view text,
                            const SchemaSet* schemas = nullptr);

// The channel as the transcript shows it: the long prefix shortened.
std::string ShortChannel(std::string_view channel);

// --- Writing (scenario_text.cc).

// Whether a step can name the channel: not empty, and not itself starting
// with "nimbus:" (which would read back with the long prefix).
bool IsWritableChannel(std::string_view channel);
// The channel as a step names it: shortened like ShortChannel, quoted when
// it is not one plain word. REQUIRES: IsWritableChannel(channel).
std::string ChannelText(std::string_view channel);
// The line of `step`, ending in a line break, without a call's
// expectation; for kReply the answered message is the nearest
// 'expect message' above, wherever the line is put.
// With `schemas` (may be null), a call of a plugin's API is written by its
// API and method name ('call <Api>.<method>(...)', 'expect call ...',
// 'reply result ...') where that reads back to the same step.
std::string StepText(const Step& step, const SchemaSet* schemas = nullptr);
// The line of a call's expectation, ending in a line break; empty for
// kNone. With `schemas`, the success of a host API call on `call_channel`
// is written 'expect result <value>'.
std::string ExpectationText(const Expectation& expectation,
                            const SchemaSet* schemas = nullptr,
                            std::string_view call_channel = {});
// An envelope as the transcript and the steps write it, each value by
// `text`: as an answer, "success <value>", "error "<code>" <message>
// <details>" or "not implemented"; as an event, "event <value>", "error
// event ..." or "end of stream".
std::string EnvelopeText(const Envelope& envelope, bool as_event,
                         std::string (*text)(const Value&) = &ToText);
// What `pattern` expects, as steps write it after "expect ": "success
// <value>", "error "<code>" <message> <details>" or "not implemented"; as an
// event, "event <value>", "error event ..." or "end of stream". What the
// pattern leaves open is left out.
std::string EnvelopePatternText(const EnvelopePattern& pattern, bool as_event);
// A method as a step names it: a plain word, or quoted.
std::string MethodText(const std::string& method);
// A time as steps write it: "250ms", or "5s" for whole seconds.
std::string WaitText(std::chrono::milliseconds time);

}  // namespace engine_standin::script
