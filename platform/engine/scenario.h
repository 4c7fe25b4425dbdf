// Scenarios: what the stand-in's script side does once the engine has drawn
// its first frame.
//
// A scenario is a UTF-8 text of steps, one per line; blank lines and text
// after '#' (outside strings) are ignored:
//
//   call <channel> <value>    send <value> on <channel>, wait for the reply
//   expect ok                 the reply is a one-element list (success)
//   expect error ["<code>"]   the reply is a three-element list whose first
//                             two elements are strings (an error envelope),
//                             optionally with this code (first element)
//   expect reply <value>      the reply equals <value>
//   expect unhandled          no handler took the message
//   close                     post WM_CLOSE to the view's top-level window;
//                             ends the scenario (nothing may follow it)
//
// An `expect` line checks the call just before it (at most one per call).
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
//   options{api_key: "k", app_id: "a", database_url: "u"}
//                     the app options class (129); fields not named are
//                     null. Fields: api_key, app_id, messaging_sender_id,
//                     project_id, unmapped_4, database_url, storage_bucket,
//                     unmapped_7, tracking_id, unmapped_9 .. unmapped_13.
//   response{name: "x", options: options{...}, optional_flag: true,
//            extra_map: {}}      the app description class (130)
//   @129[e0, ..., e13]  @130[e0, e1, e2, e3]   the same classes by position
// A trailing comma before ']' or '}' is allowed.
//
// Bounds: nesting at most kMaxNesting deep, at most kMaxSteps steps (the
// loader also bounds the file size). A scenario that breaks a rule is
// rejected as a whole with the line and column of the first problem.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/script_value.h"

namespace engine_standin::script {

inline constexpr int kMaxNesting = 32;
inline constexpr std::size_t kMaxSteps = 10000;
inline constexpr std::string_view kNimbusPrefix =
    "dev.vireo.hostapi.nimbus_core_platform_interface.";
inline constexpr std::string_view kNimbusShortPrefix = "nimbus:";

struct Expectation {
  enum class Type { kNone, kOk, kError, kReply, kUnhandled };
  Type type = Type::kNone;
  Value reply;                  // kReply
  bool has_error_code = false;  // kError
  std::string error_code;       // kError, when has_error_code
};

struct Step {
  enum class Type { kCall, kClose };
  Type type = Type::kCall;
  int line = 0;
  std::string channel;  // full name (kCall)
  Value message;        // kCall
  Expectation expectation;
};

struct Scenario {
  std::vector<Step> steps;
};

struct ParseResult {
  bool ok = false;
  Scenario scenario;  // when ok
  int line = 0;       // when not ok: 1-based position of the problem
  int column = 0;
  std::string error;  // when not ok: what is wrong
};

ParseResult ParseScenario(std::string_view text);

// Parses a text holding exactly one value (same syntax, may span lines).
// Errors as for ParseScenario.
struct ValueParseResult {
  bool ok = false;
  Value value;
  int line = 0;
  int column = 0;
  std::string error;
};
ValueParseResult ParseValue(std::string_view text);

// The channel as the transcript shows it: the long prefix shortened.
std::string ShortChannel(std::string_view channel);

}  // namespace engine_standin::script
