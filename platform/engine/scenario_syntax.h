// The scenario parser's reading primitives, for the parts of the parser
// that live in files of their own: method calls and event streams
// (method_steps.cc) beside the rest of the grammar (scenario.cc). Internal
// to the engine stand-in.
//
// A reader is used by one thread, for one text; errors are thrown by Fail
// and reported by ParseScenario with their line and column.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/engine/scenario.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {

// Thrown inside the parser only; ParseScenario turns it into its result.
struct ParseError {
  std::size_t position;
  std::string what;
};

class StepReader {
 public:
  virtual ~StepReader() = default;

  // Ends the parse with `what` wrong at `position`.
  [[noreturn]] void Fail(std::size_t position, std::string what) const {
    throw ParseError{position, std::move(what)};
  }

  // Where the reader is, for Fail.
  virtual std::size_t Position() const = 0;
  // Skips blanks on the current line.
  virtual void SkipBlanks() = 0;
  // At the line's end, the text's end or a comment.
  virtual bool AtLineEnd() const = 0;
  // Whether the next word is `word`, without taking it.
  virtual bool NextWordIs(std::string_view word) const = 0;
  // Takes a word of letters, digits and '_' (maybe empty).
  virtual std::string Word() = 0;
  // Takes a channel name (blanks before it skipped), with "nimbus:"
  // expanded; the step's values are read with its schema.
  virtual std::string Channel() = 0;
  // Reads the step's values with the schema of `channel`, a step's above.
  virtual void UseChannel(std::string_view channel) = 0;
  // Whether a "quoted" string starts here; takes one.
  virtual bool AtQuote() const = 0;
  virtual std::string QuotedString() = 0;
  // Takes a value, which may continue over several lines.
  virtual Value ParseValue() = 0;
  // Takes a time such as 250ms or 5s.
  virtual std::chrono::milliseconds Time() = 0;
};

// --- Method calls and event streams (method_steps.cc).

// Whether `word` starts a step of its own: invoke, listen, cancel, answer.
bool IsMethodStepWord(std::string_view word);
// Reads the rest of such a step, `word` read at `start`, into `step`;
// `scenario` holds the steps above it.
void ParseMethodStep(StepReader& reader, std::string_view word,
                     std::size_t start, const Scenario& scenario, Step& step);

// Whether "expect <kind>", with `kind` read, is an event step or 'expect
// invoke', which stand on their own. Skips the blanks after `kind`.
bool IsMethodMessageStep(StepReader& reader, std::string_view kind);
// Reads the rest of such a step into `step`.
void ParseMethodMessageStep(StepReader& reader, std::string_view kind,
                            std::size_t start, const Scenario& scenario,
                            Step& step);

// Ends the parse where an error's code should start: it is written in
// quotes, which the text there (a word, most likely) lacks.
[[noreturn]] void FailUnquotedCode(StepReader& reader);

// Reads an invoke's expectation, "expect <kind> ...", with `kind` read at
// `kind_start`: success, error or not implemented.
Expectation ParseEnvelopeExpectation(StepReader& reader, std::size_t kind_start,
                                     std::string_view kind);

// The line of a method step (without a line break), for StepText.
std::string MethodStepText(const Step& step);

}  // namespace engine_standin::script
