/*
 * Parses scenario text into steps, or a single value, and reports the first error with its line
 * and column. Parser keeps one position, pos_, in the text; each reading method consumes its own
 * part and calls Fail, which throws a ParseError that ParseScenario and ParseValue catch and
 * locate. Values are read recursively by ParseValueAt, which counts the depth against kMaxNesting.
 * Class, enum and typed method names are resolved through the optional SchemaSet, searching
 * context_ first, which holds the schema of the current channel or class. The shared functions in
 * method_steps.cc read through the StepReader overrides, so both files advance the same position.
 */
#include "platform/engine/scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/engine/scenario_syntax.h"

namespace engine_standin::script {

namespace {

// The same characters that method_steps.cc allows in a method name: ASCII letters, digits and '_'.
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// '\r' counts as a blank, so a line ending in "\r\n" reads as a blank followed by the line end.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }



// Gives -1 for any other character, including the '\0' that Peek returns at the end of the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller must pass a Unicode scalar value. Example: U+00E9 is below 0x800, so it takes two
// bytes: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::uint32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xc0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xe0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  }
}

// Holds the text as a string_view, so the text must outlive the parser. It implements StepReader
// so that method_steps.cc reads with the same position and the same error handling.
class Parser final : public StepReader {
 public:
  Parser(std::string_view text, const SchemaSet* schemas)
      : text_(text), schemas_(schemas) {}

  // Where `position` is, 1-based. Steps are located in increasing order,
  // so the walk resumes from the last position asked for.
  void Locate(std::size_t position, int& line, int& column) {
    // A position before the last one located starts the walk again from the beginning. This can
    // happen when an error is reported at an earlier step after a later step was already located.
    if (position < located_) {
      located_ = 0;
      located_line_ = 1;
      located_column_ = 1;
    }
    for (; located_ < position && located_ < text_.size(); ++located_) {
      if (text_[located_] == '\n') {
        ++located_line_;
        located_column_ = 1;
      } else {
        ++located_column_;
      }
    }
    line = located_line_;
    column = located_column_;
  }

  // Reads one step per line. Lines holding only blanks or a comment are skipped, and each step has
  // to end at its line's end.
  Scenario ParseSteps() {
    Scenario scenario;
    bool closed = false;
    while (!AtEnd()) {
      SkipBlanks();
      if (AtEnd()) break;
      // A comment line or an empty line is skipped whole.
      if (Peek() == '#' || Peek() == '\n') {
        EndOfLine();
        continue;
      }
      const std::size_t start = pos_;
      // A name in a value is looked for in the schema of the step's
      // channel first.
      context_ = nullptr;
      const std::string word = Word();
      // The first word must name a step. An empty word, such as a line starting with '"', gets its
      // own message.
      if (word != "call" && word != "close" && word != "expect" &&
          word != "reply" && !IsMethodStepWord(word)) {
        const std::string steps =
            "call, invoke, listen, cancel, expect, reply, answer or close";
        Fail(start, word.empty() ? "expected a step (" + steps + ")"
                                 : "unknown step '" + word + "' (expected " +
                                       steps + ")");
      }
      // Once 'close' has been read, any later step fails.
      if (closed) Fail(start, "steps after 'close' would never run");
      std::string kind;  // after "expect"
      // Words other than message, no, call and the method message words are expectations. They
      // attach to the previous call instead of becoming steps, so they do not count toward
      // kMaxSteps.
      if (word == "expect") {
        SkipBlanks();
        const std::size_t kind_start = pos_;
        kind = Word();
        if (kind != "message" && kind != "no" && kind != "call" &&
            !IsMethodMessageStep(*this, kind)) {
          AttachExpectation(scenario, start, kind_start, kind);
          EndOfLine();
          continue;
        }
      }
      // Checked before the step is built, so the scenario never holds more than kMaxSteps steps.
      if (scenario.steps.size() >= kMaxSteps) {
        Fail(start, "more than " + std::to_string(kMaxSteps) + " steps");
      }
      Step step;
      int column = 0;
      // Only the line is kept; the column is needed only to call Locate.
      Locate(start, step.line, column);
      if (word == "close") {
        step.type = Step::Type::kClose;
        closed = true;
      } else if (word == "call") {
        SkipBlanks();
        // "Api.method(" with no blank before '(' starts a typed call. Anything else is read as a
        // channel followed by a raw value.
        if (AtTypedCall()) {
          const SchemaMethod method =
              MethodName(hostapi_gen::ApiDirection::kHost);
          step.channel = method.channel;
          step.message = Arguments(method);
        } else {
          step.channel = Channel();
          SkipBlanks();
          if (AtLineEnd()) Fail(pos_, "missing value after the channel");
          step.message = ParseValueAt(0);
        }
      } else if (word == "reply") {
        step.type = Step::Type::kReply;
        // A reply takes the channel of the message it answers, and that channel's schema resolves
        // names in its value.
        step.answers = AnsweredMessage(scenario, start);
        step.channel = scenario.steps[step.answers].channel;
        context_ = SchemaOfChannel(step.channel);
        SkipBlanks();
        if (AtLineEnd()) Fail(pos_, "missing value after 'reply'");
        step.message = ReplyValue(step.channel);
      } else if (IsMethodStepWord(word)) {
        ParseMethodStep(*this, word, start, scenario, step);
      } else if (kind == "call") {
        ParseExpectCall(step);
      } else if (kind == "message" || kind == "no") {
        ParseMessageStep(kind == "no", step);
      } else {
        ParseMethodMessageStep(*this, kind, start, scenario, step);
      }
      // Any trailing text other than a comment fails here, before the step is stored.
      EndOfLine();
      scenario.steps.push_back(std::move(step));
    }
    return scenario;
  }

  // Unlike a step, a single value may be surrounded by line ends and comments. Any other text
  // after it fails.
  Value ParseOneValue() {
    SkipSpace();
    if (AtEnd()) Fail(pos_, "missing value");
    Value value = ParseValueAt(0);
    SkipSpace();
    if (!AtEnd()) Fail(pos_, "unexpected text after the value");
    return value;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  // The reading primitives that method_steps.cc shares.
  std::size_t Position() const override { return pos_; }
  bool AtQuote() const override { return Peek() == '"'; }
  Value ParseValue() override { return ParseValueAt(0); }

  // Blanks on the current line.
  void SkipBlanks() override {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }
  // Blanks, line ends and comments: between the parts of a bracketed value.
  void SkipSpace() {
    while (!AtEnd()) {
      // Comments are skipped up to the line end, so a '#' between the elements of a bracketed
      // value starts a comment.
      if (IsBlank(Peek()) || Peek() == '\n') {
        ++pos_;
      } else if (Peek() == '#') {
        while (!AtEnd() && Peek() != '\n') ++pos_;
      } else {
        break;
      }
    }
  }
  // The rest of a step's line: blanks and an optional comment.
  void EndOfLine() {
    // A comment ends the step. The '\n' is consumed so that the next step starts on the next line.
    SkipBlanks();
    if (Peek() == '#') {
      while (!AtEnd() && Peek() != '\n') ++pos_;
    }
    if (AtEnd()) return;
    if (Peek() != '\n') Fail(pos_, "unexpected text at the end of the step");
    ++pos_;
  }

  // Returns an empty string, without moving, when the next character is not a word character.
  std::string Word() override {
    const std::size_t start = pos_;
    while (!AtEnd() && IsWordChar(Peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // An unquoted name runs up to a blank or the line end, so it can hold any other character, '#'
  // included. A name starting with kNimbusShortPrefix is stored with kNimbusPrefix instead, and
  // ShortChannel reverses this.
  std::string Channel() override {
    SkipBlanks();
    std::string name;
    if (Peek() == '"') {
      name = QuotedString();
    } else {
      const std::size_t start = pos_;
      while (!AtEnd() && !IsBlank(Peek()) && Peek() != '\n') ++pos_;
      name = std::string(text_.substr(start, pos_ - start));
    }
    if (name.empty()) Fail(pos_, "missing channel name");
    if (name.compare(0, kNimbusShortPrefix.size(), kNimbusShortPrefix) == 0) {
      name =
          std::string(kNimbusPrefix) + name.substr(kNimbusShortPrefix.size());
    }
    // Sets the schema context for the values that follow on the step.
    context_ = SchemaOfChannel(name);
    return name;
  }

  void UseChannel(std::string_view channel) override {
    context_ = SchemaOfChannel(channel);
  }

  const LoadedSchema* SchemaOfChannel(std::string_view channel) const {
    return schemas_ == nullptr ? nullptr : schemas_->SchemaOfChannel(channel);
  }

  // --- A plugin's typed interface (script_schema.h).

  // Where "<word>.<word>" starting here ends, or npos.
  std::size_t TypedNameEnd() const {
    // Only looks ahead and never moves pos_. Example: at "Greeter.hello(", it returns the index of
    // '('; at "Greeter (", it returns npos.
    std::size_t at = pos_;
    const auto word = [&] {
      const std::size_t from = at;
      while (at < text_.size() && IsWordChar(text_[at])) ++at;
      return at > from;
    };
    if (!word() || at >= text_.size() || text_[at] != '.') {
      return std::string_view::npos;
    }
    ++at;
    return word() ? at : std::string_view::npos;
  }

  // Whether "<Api>.<method>(" starts here: a typed call rather than a
  // channel, which a blank would end before its value.
  bool AtTypedCall() const {
    // The '(' must follow the name directly, because a blank after the name would make it an
    // ordinary channel followed by a value.
    const std::size_t end = TypedNameEnd();
    return end < text_.size() && text_[end] == '(';
  }

  // "<Api>.<method>" of an API of `direction`.
  SchemaMethod MethodName(hostapi_gen::ApiDirection direction) {
    // Fails when there is no schema at all, or when FindMethod reports an error. An error that
    // starts with "unknown method" is placed at the method's word, and any other error at the
    // API's word.
    const std::size_t start = pos_;
    const std::string api = Word();
    if (Peek() != '.') Fail(pos_, "expected '.' and a method after '" + api + "'");
    ++pos_;
    const std::size_t method_start = pos_;
    const std::string method = Word();
    if (schemas_ == nullptr || schemas_->empty()) {
      Fail(start, "'" + api + "." + method +
                      "' needs its plugin's schema, and none is loaded (the "
                      "app's assets folder has no *.hostapi file)");
    }
    std::string error;
    std::optional<SchemaMethod> found =
        schemas_->FindMethod(api, method, direction, &error);
    if (!found) {
      Fail(error.rfind("unknown method", 0) == 0 ? method_start : start,
           error);
    }
    // Values in the arguments are looked up first in the schema that declares the method.
    context_ = found->schema;
    return *found;
  }

  std::string Qualified(const SchemaMethod& method) const {
    return method.api->name + "." + method.method->name;
  }

  // "(<name>: <value>, ...)": the method's arguments by name, in any
  // order; a nullable one left out is null.
  Value Arguments(const SchemaMethod& method) {
    // The arguments are returned as a list in the order the parameters are declared, not the order
    // they were written.
    const auto& parameters = method.method->parameters;
    if (Peek() != '(') Fail(pos_, "expected '(' after " + Qualified(method));
    ++pos_;
    const std::string owner = Qualified(method);
    return Value::List(NamedValues(
        ')', parameters, *method.schema, 1, "argument", owner, std::nullopt,
        [&](const std::string& name, const std::string& names) {
          return (name.empty() ? std::string("expected an argument name")
                               : "unknown argument '" + name + "'") +
                 " of " + owner + " (" +
                 (names.empty() ? std::string("it takes none")
                                : "arguments: " + names) +
                 ")";
        }));
  }

  // Reads "<name>: <value>, ..." up to `close`, after the opening bracket:
  // the values of `declared` (a class's fields or a method's parameters,
  // each named and typed), by name in any order, each at most once, at
  // `depth`. One left out is null, unless its type refuses null: then the
  // error is told at `missing_at`, or at the closing bracket. `noun` and
  // `owner` name them in messages ("field", "Greeting"); `unknown(name,
  // the declared names)` tells a name that is not declared.
  template <typename Declared>
  std::vector<Value> NamedValues(
      char close, const std::vector<Declared>& declared,
      const LoadedSchema& schema, int depth, const std::string& noun,
      const std::string& owner, std::optional<std::size_t> missing_at,
      const std::function<std::string(const std::string&,
                                       const std::string&)>& unknown) {
    // `values` and `given` are indexed like `declared`. Each name is found by a linear search over
    // the names and marked given, so a name written twice fails at its second occurrence.
    std::vector<std::string> names;
    for (const Declared& d : declared) names.push_back(d.name);
    std::vector<Value> values(declared.size());
    std::vector<bool> given(declared.size(), false);
    Sequence(close, [&] {
      SkipSpace();
      const std::size_t name_start = pos_;
      const std::string name = Word();
      const auto found = std::find(names.begin(), names.end(), name);
      if (found == names.end()) Fail(name_start, unknown(name, NameList(names)));
      const auto index = static_cast<std::size_t>(found - names.begin());
      if (given[index]) {
        Fail(name_start, noun + " '" + name + "' given twice");
      }
      given[index] = true;
      Expect(':', ("':' after the " + noun + " name").c_str());
      SkipSpace();
      const std::size_t value_start = pos_;
      // The value is first cast to the declared type, which AsTyped performs, and then checked, so
      // an error is reported at the start of the value.
      values[index] = AsTyped(declared[index].type, ParseValueAt(depth));
      Conform(value_start, noun + " " + name + " of " + owner,
              declared[index].type, values[index], schema);
    });
    // Parameters that were left out keep a default Value. They are reported only when null does
    // not conform to their type, and all of them are named in one error.
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < declared.size(); ++i) {
      if (!given[i] && IsRequired(declared[i].type, schema)) {
        missing.push_back(declared[i].name);
      }
    }
    if (!missing.empty()) {
      // pos_ - 1 points at the closing bracket that Sequence has just consumed.
      Fail(missing_at.value_or(pos_ - 1),
           owner + " needs the " + noun + (missing.size() == 1 ? " " : "s ") +
               NameList(missing) + " (not nullable)");
    }
    return values;
  }

  // A type is required exactly when a null value does not conform to it.
  bool IsRequired(const hostapi_gen::TypeRef& type,
                  const LoadedSchema& schema) const {
    return !TypeMismatch(*schemas_, schema, type, Value::Null()).empty();
  }

  // Fails at `start` unless `value` is of `type`.
  void Conform(std::size_t start, const std::string& what,
               const hostapi_gen::TypeRef& type, const Value& value,
               const LoadedSchema& schema) {
    const std::string mismatch = TypeMismatch(*schemas_, schema, type, value);
    if (!mismatch.empty()) Fail(start, what + ": " + mismatch);
  }

  // With no declared result type, the value is returned unchanged; ConformResult then requires it
  // to be null.
  Value TypedResult(const SchemaMethod& method, Value result) {
    if (!method.method->result) return result;
    return AsTyped(*method.method->result, std::move(result));
  }

  // A method's result: of its result type, or null when it has none.
  void ConformResult(std::size_t start, const SchemaMethod& method,
                     const Value& value) {
    if (method.method->result) {
      Conform(start, "the result of " + Qualified(method),
              *method.method->result, value, *method.schema);
    } else if (value.kind != Kind::kNull) {
      Fail(start, Qualified(method) + " has no result: its success is null");
    }
  }

  // The rest of 'expect call <Api>.<method>[(<arguments>)] [within <time>]':
  // the host's call of a script API method, taken like 'expect message'.
  void ParseExpectCall(Step& step) {
    // The step is stored as kExpectMessage on the method's channel, so the runner handles it like
    // 'expect message'.
    SkipBlanks();
    if (TypedNameEnd() == std::string_view::npos) {
      Fail(pos_, "expected <API>.<method> after 'expect call'");
    }
    const SchemaMethod method = MethodName(hostapi_gen::ApiDirection::kScript);
    step.type = Step::Type::kExpectMessage;
    step.channel = method.channel;
    step.within = kDefaultMessageWait;
    // Without '(' directly after the name, any arguments are accepted.
    step.any_value = Peek() != '(';
    if (!step.any_value) step.message = Arguments(method);
    SkipBlanks();
    if (NextWordIs("within")) {
      // 6 is the length of "within", which NextWordIs has just matched.
      pos_ += 6;
      SkipBlanks();
      step.within = Time();
    }
  }

  // A reply's value: a value, or, to a script API call, 'result <value>'
  // (its success) or 'error "<code>" [<message> [<details>]]'.
  Value ReplyValue(const std::string& channel) {
    // Any other value is returned as written. 'result <v>' gives the list [v], and 'error' gives
    // [code, message, details], with null for the parts that are left out. The method must belong
    // to an API whose direction is kScript.
    if (!NextWordIs("result") && !NextWordIs("error")) return ParseValueAt(0);
    const std::size_t start = pos_;
    const std::string form = Word();
    std::optional<SchemaMethod> method;
    if (schemas_ != nullptr) method = schemas_->MethodOfChannel(channel);
    if (!method || method->api->direction != hostapi_gen::ApiDirection::kScript) {
      Fail(start, "'reply " + form +
                      "' answers a call of a script API method (expect call "
                      "<API>.<method>); write the reply's value");
    }
    SkipBlanks();
    if (form == "result") {
      if (AtLineEnd()) Fail(pos_, "missing value after 'reply result'");
      const std::size_t value_start = pos_;
      // Depth 1, because the value ends up as an element of the list returned.
      Value result = TypedResult(*method, ParseValueAt(1));
      ConformResult(value_start, *method, result);
      return Value::List({std::move(result)});
    }
    if (Peek() != '"') FailUnquotedCode(*this);
    Value code = Value::String(QuotedString());
    Value message;
    Value details;
    SkipBlanks();
    if (!AtLineEnd()) {
      const std::size_t message_start = pos_;
      message = ParseValueAt(1);
      if (message.kind != Kind::kString && message.kind != Kind::kNull) {
        Fail(message_start, "an error's message is a string or null");
      }
      SkipBlanks();
      if (!AtLineEnd()) details = ParseValueAt(1);
    }
    return Value::List({std::move(code), std::move(message), std::move(details)});
  }

  // A '#' ends the line's content, so a comment may follow any part of a step.
  bool AtLineEnd() const override {
    return AtEnd() || Peek() == '\n' || Peek() == '#';
  }

  // Whether the next word is `word` (followed by a blank, the line's end
  // or a comment), without consuming it.
  bool NextWordIs(std::string_view word) const override {
    // The word must match exactly and be followed by a blank, a line end, '#' or the end of the
    // text. Example: "within5s" does not match "within".
    if (text_.substr(pos_, word.size()) != word) return false;
    const std::size_t after = pos_ + word.size();
    return after >= text_.size() || IsBlank(text_[after]) ||
           text_[after] == '\n' || text_[after] == '#';
  }

  // An expectation of kind `kind` (already read) for the latest call or
  // invoke, which only message steps may separate from it.
  void AttachExpectation(Scenario& scenario, std::size_t start,
                         std::size_t kind_start, const std::string& kind) {
    // Walks back over message steps. The first step that is not one decides: it must be a call or
    // an invoke, otherwise there is nothing to attach to.
    Step* call = nullptr;
    for (auto it = scenario.steps.rbegin(); it != scenario.steps.rend(); ++it) {
      if (IsMessageStep(*it)) continue;
      if (it->type == Step::Type::kCall || it->type == Step::Type::kInvoke) {
        call = &*it;
      }
      break;
    }
    const bool open =
        call != nullptr && call->expectation.type == Expectation::Type::kNone;
    // A misspelt word is told as such, wherever it stands, with the words
    // that could stand there, and why a result's words cannot.
    if (kind != "ok" && kind != "error" && kind != "reply" &&
        kind != "result" && kind != "unhandled" && kind != "success" &&
        kind != "not") {
      const std::string words = ExpectWords(open ? call : nullptr);
      std::string why;
      if (!open) {
        why = call == nullptr
                  ? "; no result such as success: no call or invoke above "
                    "waits for one"
                  : "; no result such as success: the call above already "
                    "has its expectation";
      }
      Fail(kind_start, kind.empty() ? "expected " + words + " after 'expect'"
                                    : "unknown expectation '" + kind +
                                          "' (expected " + words + why + ")");
    }
    if (call == nullptr) {
      Fail(start, "'expect' must follow a 'call' or an 'invoke'");
    }
    if (!open) Fail(start, "this call already has an expectation");
    int line = 0;
    int column = 0;
    // The expectation records the line where 'expect' stands, not the line of its call.
    Locate(start, line, column);
    context_ = SchemaOfChannel(call->channel);
    // An invoke takes the envelope words. For a call, 'result' checks a typed host method and the
    // other words go to ParseExpectation.
    call->expectation =
        call->type == Step::Type::kInvoke
            ? ParseEnvelopeExpectation(*this, kind_start, kind)
        : kind == "result" ? ParseResultExpectation(*call, kind_start)
                           : ParseExpectation(kind_start, kind);
    call->expectation.line = line;
    // The number of steps so far: the index the next step will take.
    call->answer_needed_by = scenario.steps.size();
  }

  // The words that may follow 'expect' here: the expectations of `call`
  // (null when it has one already, or there is none) and the message steps.
  static std::string ExpectWords(const Step* call) {
    // The words that are valid here, depending on whether an open call or invoke is above. The
    // message step words are valid in every case.
    std::string words;
    if (call != nullptr && call->type == Step::Type::kCall) {
      words = "ok, error, reply, result, unhandled, ";
    } else if (call != nullptr) {
      words = "success, error, not implemented, ";
    }
    return words +
           "message, no message, event, error event, end of stream or invoke";
  }

  // The index of the 'expect message' step that a 'reply' at `start`
  // answers: the nearest above, which must not have an answer yet.
  std::size_t AnsweredMessage(const Scenario& scenario, std::size_t start) {
    // Walks back from the latest step. A 'reply' found before any 'expect message' means the
    // nearest message is already answered.
    for (std::size_t i = scenario.steps.size(); i-- > 0;) {
      const Step& step = scenario.steps[i];
      if (step.type == Step::Type::kReply) {
        Fail(start, "the message above already has a reply");
      }
      if (step.type == Step::Type::kExpectMessage) return i;
    }
    Fail(start, "'reply' must follow an 'expect message'");
  }

  // The rest of 'expect message ...' or 'expect no message ...', after
  // "message" or "no".
  void ParseMessageStep(bool none, Step& step) {
    // 'expect no message' waits 0 ms by default, and its channel is optional. 'expect message'
    // needs a channel and waits kDefaultMessageWait.
    if (none) {
      SkipBlanks();
      const std::size_t word_start = pos_;
      if (Word() != "message") {
        Fail(word_start, "expected 'message' after 'expect no'");
      }
      step.type = Step::Type::kExpectNoMessage;
      step.within = std::chrono::milliseconds(0);
    } else {
      step.type = Step::Type::kExpectMessage;
      step.within = kDefaultMessageWait;
    }
    SkipBlanks();
    if (!none || (!AtLineEnd() && !NextWordIs("within"))) {
      if (AtLineEnd()) Fail(pos_, "missing channel name");
      step.channel = Channel();
      SkipBlanks();
    }
    if (!none) {
      // With no value, any message on the channel matches.
      step.any_value = AtLineEnd() || NextWordIs("within");
      if (!step.any_value) {
        step.message = ParseValueAt(0);
        SkipBlanks();
      }
    }
    if (NextWordIs("within")) {
      pos_ += 6;
      SkipBlanks();
      step.within = Time();
    }
  }

  // "<digits>ms" or "<digits>s", up to kMaxWait.
  std::chrono::milliseconds Time() override {
    // Examples: "250ms" gives 250 and "5s" gives 5000. "5" with no unit, "2m", and "5sx" all fail.
    const std::size_t start = pos_;
    std::int64_t amount = 0;
    bool digits = false;
    while (IsDigit(Peek())) {
      amount = amount * 10 + (Peek() - '0');
      // Checking while the digits are read keeps a long run of digits from overflowing int64
      // before the unit is applied.
      if (amount > kMaxWait.count()) {
        Fail(start, "a wait is at most " + WaitText(kMaxWait));
      }
      digits = true;
      ++pos_;
    }
    std::int64_t unit = 0;
    // "ms" is tried before "s", since both start with 'm' or 's' in that order would otherwise
    // read "ms" as a bare 'm'.
    if (text_.substr(pos_, 2) == "ms") {
      unit = 1;
      pos_ += 2;
    } else if (Peek() == 's') {
      unit = 1000;
      ++pos_;
    }
    if (!digits || unit == 0 || IsWordChar(Peek())) {
      Fail(start, "expected a time such as 250ms or 5s after 'within'");
    }
    // The second check covers the unit. A count that fits as milliseconds can still exceed
    // kMaxWait once multiplied by 1000 for seconds.
    if (amount * unit > kMaxWait.count()) {
      Fail(start, "a wait is at most " + WaitText(kMaxWait));
    }
    return std::chrono::milliseconds(amount * unit);
  }

  // 'expect result <value>' of a host API call: its success with that
  // result, the reply [<value>].
  Expectation ParseResultExpectation(const Step& call, std::size_t start) {
    // Only for a call whose channel belongs to a method of an API whose direction is kHost.
    std::optional<SchemaMethod> method;
    if (schemas_ != nullptr) method = schemas_->MethodOfChannel(call.channel);
    if (!method || method->api->direction != hostapi_gen::ApiDirection::kHost) {
      Fail(start,
           "'expect result' checks a call of a host API method (call "
           "<API>.<method>(...)); for this call write 'expect reply [<value>]'");
    }
    SkipBlanks();
    if (AtLineEnd()) Fail(pos_, "missing value after 'expect result'");
    const std::size_t value_start = pos_;
    Value result = TypedResult(*method, ParseValueAt(1));
    ConformResult(value_start, *method, result);
    Expectation expectation;
    expectation.type = Expectation::Type::kReply;
    // Wrapped as [result], the same shape that ReplyValue gives a 'reply result'.
    expectation.reply = Value::List({std::move(result)});
    return expectation;
  }

  Expectation ParseExpectation(std::size_t start, const std::string& kind) {
    Expectation expectation;
    if (kind == "ok") {
      expectation.type = Expectation::Type::kOk;
    } else if (kind == "unhandled") {
      expectation.type = Expectation::Type::kUnhandled;
    } else if (kind == "error") {
      expectation.type = Expectation::Type::kError;
      SkipBlanks();
      // The code is optional. Without it, any error matches, but an unquoted word still fails.
      if (Peek() == '"') {
        expectation.has_error_code = true;
        expectation.error_code = QuotedString();
      } else if (!AtLineEnd()) {
        FailUnquotedCode(*this);
      }
    } else if (kind == "reply") {
      expectation.type = Expectation::Type::kReply;
      SkipBlanks();
      if (AtLineEnd()) Fail(pos_, "missing value after 'expect reply'");
      expectation.reply = ParseValueAt(0);
    } else {  // success, not (AttachExpectation knows no others)
      Fail(start,
           "'expect " + kind + "' is for 'invoke', 'listen' and 'cancel'");
    }
    return expectation;
  }

  // A string cannot span lines: a '\n' before the closing quote fails as unterminated, and errors
  // are reported at the opening quote.
  std::string QuotedString() override {
    const std::size_t start = pos_;
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (AtEnd() || Peek() == '\n') Fail(start, "unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const std::size_t escape = pos_ - 1;
      if (AtEnd()) Fail(start, "unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case 'x': {
          // \x adds one byte, not a code point. Example: \x41 gives 4*16+1 = 65.
          if (pos_ + 2 > text_.size() || HexDigit(text_[pos_]) < 0 ||
              HexDigit(text_[pos_ + 1]) < 0) {
            Fail(escape, "\\x needs two hex digits");
          }
          const int high = HexDigit(text_[pos_]);
          const int low = HexDigit(text_[pos_ + 1]);
          pos_ += 2;
          out += static_cast<char>(high * 16 + low);
          break;
        }
        case 'u': {
          if (Peek() != '{') Fail(escape, "\\u needs the form \\u{HEX}");
          ++pos_;
          std::uint32_t code_point = 0;
          int digits = 0;
          // Up to 7 digits are read, so that 7 or more are reported as too many digits instead of
          // as a missing '}'.
          while (HexDigit(Peek()) >= 0 && digits < 7) {
            code_point = code_point * 16 + HexDigit(Peek());
            ++pos_;
            ++digits;
          }
          if (Peek() != '}' || digits == 0 || digits > 6) {
            Fail(escape, "\\u needs the form \\u{HEX} with 1 to 6 hex digits");
          }
          ++pos_;
          // Values above 0x10FFFF and surrogates from 0xD800 to 0xDFFF are rejected, so AppendUtf8
          // only ever gets scalar values.
          if (code_point > 0x10ffff ||
              (code_point >= 0xd800 && code_point <= 0xdfff)) {
            Fail(escape, "\\u{...} is not a Unicode scalar value");
          }
          AppendUtf8(code_point, out);
          break;
        }
        default:
          Fail(escape, std::string("unknown escape '\\") + e + "'");
      }
    }
  }

  // Skips line ends and comments before the expected character, as happens inside brackets.
  void Expect(char c, const char* what) {
    SkipSpace();
    if (Peek() != c) Fail(pos_, std::string("expected ") + what);
    ++pos_;
  }

  // Parses `item` repeatedly between the already consumed opening bracket
  // and `close`, separated by commas, a trailing comma allowed.
  template <typename ItemFn>
  void Sequence(char close, ItemFn item) {
    // "[]", "[1, 2]" and "[1, 2,]" are all accepted. "[,]" fails, because the item reader finds no
    // value.
    SkipSpace();
    if (Peek() == close) {
      ++pos_;
      return;
    }
    while (true) {
      item();
      SkipSpace();
      if (Peek() == close) {
        ++pos_;
        return;
      }
      if (Peek() != ',') {
        Fail(pos_, std::string("expected ',' or '") + close + "'");
      }
      ++pos_;
      SkipSpace();
      if (Peek() == close) {
        ++pos_;
        return;
      }
    }
  }

  // As the codec counts: the top value is at depth 0, a container's
  // elements one deeper, a class's elements two deeper (its list between).
  void Nest(int depth) const {
    // Called before a value is read, so a value at depth kMaxNesting is still allowed.
    if (depth > kMaxNesting) {
      Fail(pos_, "values nested deeper than " + std::to_string(kMaxNesting));
    }
  }

  // The value's kind is chosen by its first character: a quote, a sign or digit, '[', '{', '@',
  // and otherwise a word.
  Value ParseValueAt(int depth) {
    SkipSpace();
    if (AtEnd()) Fail(pos_, "missing value");
    Nest(depth);
    const std::size_t start = pos_;
    const char c = Peek();
    if (c == '"') return Value::String(QuotedString());
    if (c == '-' || IsDigit(c)) return Number();
    if (c == '[') {
      ++pos_;
      Value list = Value::List({});
      Sequence(']', [&] { list.items.push_back(ParseValueAt(depth + 1)); });
      return list;
    }
    if (c == '{') {
      ++pos_;
      Value map;
      map.kind = Kind::kMap;
      Sequence('}', [&] {
        map.items.push_back(ParseValueAt(depth + 1));
        Expect(':', "':' after a map key");
        // Map items alternate key and value, so a map with n entries holds 2n items.
        map.items.push_back(ParseValueAt(depth + 1));
      });
      return map;
    }
    if (c == '@') return TaggedByPosition(depth);
    const std::string word = Word();
    if (word == "null") return Value::Null();
    if (word == "true") return Value::Bool(true);
    if (word == "false") return Value::Bool(false);
    if (word == "nan")
      return Value::Double(std::numeric_limits<double>::quiet_NaN());
    if (word == "inf")
      return Value::Double(std::numeric_limits<double>::infinity());
    if (word == "bytes" || word == "i32" || word == "i64" || word == "f64" ||
        word == "f32") {
      return TypedList(word);
    }
    // A word followed directly by '{' is a class, and one followed by '.' is an enum. Example:
    // Greeting{text: "hi"} and Mood.happy.
    if (!word.empty() && Peek() == '{') return TaggedByName(word, start, depth);
    if (!word.empty() && Peek() == '.') return EnumValue(word, start);
    if (word.empty()) Fail(start, std::string("unexpected '") + c + "'");
    Fail(start, "unknown word '" + word + "' (strings are written in quotes)");
  }

  // An integer or double literal.
  Value Number() {
    // "-inf" is handled here, because '-' sends every value to Number. A plain integer that fits
    // int32 becomes Int32. A 'L' suffix, or a value outside that range, gives Int64. Examples: 5
    // gives Int32, 5L gives Int64, and 3000000000 gives Int64.
    const std::size_t start = pos_;
    if (Peek() == '-') {
      ++pos_;
      if (text_.substr(pos_, 3) == "inf" &&
          (pos_ + 3 >= text_.size() || !IsWordChar(text_[pos_ + 3]))) {
        pos_ += 3;
        return Value::Double(-std::numeric_limits<double>::infinity());
      }
    }
    if (!IsDigit(Peek())) Fail(start, "malformed number");
    bool is_double = false;
    while (!AtEnd()) {
      const char c = Peek();
      if (IsDigit(c)) {
        ++pos_;
      } else if (c == '.' || c == 'e' || c == 'E') {
        is_double = true;
        ++pos_;
        // A sign is taken only directly after 'e' or 'E'.
        if ((c == 'e' || c == 'E') && (Peek() == '-' || Peek() == '+')) ++pos_;
      } else {
        break;
      }
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    bool long_suffix = false;
    if (Peek() == 'L' && !is_double) {
      long_suffix = true;
      ++pos_;
    }
    // A number directly followed by a word character or '.' fails whole. Examples: "12ab" and
    // "5L.".
    if (IsWordChar(Peek()) || Peek() == '.') Fail(start, "malformed number");
    if (is_double) {
      double d = 0;
      auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), d);
      if (ec == std::errc::result_out_of_range) {
        Fail(start, "number out of the double range");
      }
      // The loop accepts any mix of digits, dots and exponents, so std::from_chars has to consume
      // every character. Example: "1.2.3" stops after "1.2" and fails.
      if (ec != std::errc() || end != digits.data() + digits.size()) {
        Fail(start, "malformed number");
      }
      return Value::Double(d);
    }
    std::int64_t i = 0;
    auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), i);
    if (ec == std::errc::result_out_of_range) {
      Fail(start, "integer out of the int64 range");
    }
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      Fail(start, "malformed number");
    }
    if (!long_suffix && i >= std::numeric_limits<std::int32_t>::min() &&
        i <= std::numeric_limits<std::int32_t>::max()) {
      return Value::Int32(static_cast<std::int32_t>(i));
    }
    return Value::Int64(i);
  }

  // Each element is checked against the list's type and stored as the Value keeps it: bytes in
  // `text`, integers in `integers`, and doubles and floats in `reals`.
  Value TypedList(const std::string& word) {
    if (Peek() != '[') Fail(pos_, "expected '[' after '" + word + "'");
    ++pos_;
    Value list;
    if (word == "bytes") list.kind = Kind::kByteList;
    if (word == "i32") list.kind = Kind::kInt32List;
    if (word == "i64") list.kind = Kind::kInt64List;
    if (word == "f64") list.kind = Kind::kDoubleList;
    if (word == "f32") list.kind = Kind::kFloatList;
    Sequence(']', [&] {
      SkipSpace();
      const std::size_t element = pos_;
      // 'n' and 'i' let nan and inf through ParseValueAt. A word such as "null" starting with 'n'
      // is parsed too and then rejected by the type checks.
      if (Peek() != '-' && !IsDigit(Peek()) && Peek() != 'n' && Peek() != 'i') {
        Fail(element, "expected a number in '" + word + "[...]'");
      }
      Value v = (Peek() == 'n' || Peek() == 'i') ? ParseValueAt(0) : Number();
      const bool integral = v.kind == Kind::kInt32 || v.kind == Kind::kInt64;
      switch (list.kind) {
        case Kind::kByteList:
          if (!integral || v.integer < 0 || v.integer > 255) {
            Fail(element, "byte list elements are integers from 0 to 255");
          }
          // The byte lists keep their elements as characters of `text`.
          list.text += static_cast<char>(v.integer);
          break;
        case Kind::kInt32List:
          if (v.kind != Kind::kInt32) {
            Fail(element, "i32 list elements are integers in the int32 range");
          }
          list.integers.push_back(v.integer);
          break;
        case Kind::kInt64List:
          if (!integral) Fail(element, "i64 list elements are integers");
          list.integers.push_back(v.integer);
          break;
        default: {
          if (v.kind != Kind::kDouble && !integral) {
            Fail(element, "expected a number in '" + word + "[...]'");
          }
          double d = integral ? static_cast<double>(v.integer) : v.real;
          // A float list rounds each element to float precision, so the stored double equals the
          // value a float would hold.
          if (list.kind == Kind::kFloatList) d = static_cast<float>(d);
          list.reals.push_back(d);
        }
      }
    });
    return list;
  }

  // The schema a class or enum is looked for in; fails with `error`
  // when none is loaded.
  void NeedSchemas(std::size_t start, const std::string& what) {
    if (schemas_ == nullptr || schemas_->empty()) {
      Fail(start, what + " needs its plugin's schema, and none is loaded (the "
                         "app's assets folder has no *.hostapi file)");
    }
  }

  // "<Enum>.<value>": the value as the generated code writes it, an int32.
  Value EnumValue(const std::string& name, std::size_t start) {
    // The enum is looked up with the current context_, so a name declared in several schemas
    // resolves to the one of the channel or class being read.
    ++pos_;  // '.'
    const std::size_t value_start = pos_;
    const std::string value_name = Word();
    NeedSchemas(start, "'" + name + "." + value_name + "'");
    std::string error;
    const LoadedSchema* schema = nullptr;
    const hostapi_gen::Enum* found =
        schemas_->FindEnum(name, context_, &schema, &error);
    if (found == nullptr) Fail(start, error);
    std::vector<std::string> names;
    for (const auto& value : found->values) {
      if (value.name == value_name) {
        return Value::Int32(static_cast<std::int32_t>(value.value));
      }
      names.push_back(value.name);
    }
    Fail(value_start, "unknown value '" + value_name + "' of enum " + name +
                          " (values: " + NameList(names) + ")");
  }

  // "@<code>[...]" gives a class by its type code, from 129 to 255, and its fields by position.
  // The element count must lie between min_fields and the number of declared fields.
  Value TaggedByPosition(int depth) {
    const std::size_t start = pos_;
    ++pos_;  // '@'
    const std::string code = Word();
    int number = 0;
    const auto [end, ec] =
        std::from_chars(code.data(), code.data() + code.size(), number);
    if (code.empty() || ec != std::errc() || end != code.data() + code.size() ||
        number < 129 || number > 255) {
      Fail(start, "expected a type code from 129 to 255 after '@'");
    }
    NeedSchemas(start, "'@" + code + "'");
    std::string error;
    const SchemaClass* found =
        schemas_->FindClassByCode(number, context_, &error);
    if (found == nullptr) Fail(start, error);
    Value tagged;
    tagged.kind = Kind::kTagged;
    tagged.tag = found->code;
    tagged.schema_class = schemas_->Share(found);
    // The class counts one level and its elements two levels, matching the existing comment on
    // Nest.
    Nest(depth + 1);
    if (Peek() != '[') Fail(pos_, "expected '[' after '@" + code + "'");
    ++pos_;
    // Inside the class, names resolve in the class's own schema. The outer context is restored
    // afterwards for the values that follow.
    const LoadedSchema* outer = std::exchange(context_, found->schema);
    Sequence(']', [&] { tagged.items.push_back(ParseValueAt(depth + 2)); });
    context_ = outer;
    const std::size_t most = found->declaration->fields.size();
    const std::size_t least = found->min_fields;
    // Example: with min_fields 1 and 3 declared fields, "@130[]" fails with "needs 1 to 3
    // elements, not 0".
    if (tagged.items.size() < least || tagged.items.size() > most) {
      Fail(start, "@" + code + " needs " +
                      (least == most ? std::to_string(most)
                                     : std::to_string(least) + " to " +
                                           std::to_string(most)) +
                      " elements, not " + std::to_string(tagged.items.size()));
    }
    return tagged;
  }

  // "<Class>{<field>: <value>, ...}": fields by name, in any order; a
  // nullable one left out is null.
  Value TaggedByName(const std::string& name, std::size_t start, int depth) {
    // A missing required field is reported at the class name (`start`), not at the '}'.
    NeedSchemas(start, "'" + name + "{...}'");
    std::string error;
    const SchemaClass* found = schemas_->FindClass(name, context_, &error);
    if (found == nullptr) Fail(start, error);
    const auto& fields = found->declaration->fields;
    Value tagged;
    tagged.kind = Kind::kTagged;
    tagged.tag = found->code;
    tagged.schema_class = schemas_->Share(found);
    Nest(depth + 1);
    ++pos_;  // '{'
    const LoadedSchema* outer = std::exchange(context_, found->schema);
    tagged.items = NamedValues(
        '}', fields, *found->schema, depth + 2, "field", name, start,
        [&](const std::string& field, const std::string& names) {
          return name + " has no field '" + field + "' (fields: " + names +
                 ")";
        });
    context_ = outer;
    return tagged;
  }

  const std::string_view text_;
  const SchemaSet* const schemas_;  // may be null: no schemas
  // The schema of the step's channel, or of the class being read: where
  // a class or enum name is looked for first.
  const LoadedSchema* context_ = nullptr;
  std::size_t pos_ = 0;
  // Where Locate last stopped, with the line and column there, so locating steps in order reads
  // the text only once.
  std::size_t located_ = 0;
  int located_line_ = 1;
  int located_column_ = 1;
};

}  // namespace

// The result is marked ok only after every step has parsed. On failure it carries the message and
// the error's line and column.
ParseResult ParseScenario(std::string_view text, const SchemaSet* schemas) {
  ParseResult result;
  Parser parser(text, schemas);
  try {
    result.scenario = parser.ParseSteps();
    // Shares ownership of the schema set, so the values that point into it stay valid as long as
    // the scenario does.
    if (schemas != nullptr) result.scenario.schemas = schemas->shared_from_this();
    result.ok = true;
  } catch (const ParseError& error) {
    parser.Locate(error.position, result.line, result.column);
    result.error = error.what;
  }
  return result;
}

// Reads one value, with the same grammar and error positions as the values in steps.
ValueParseResult ParseValue(std::string_view text, const SchemaSet* schemas) {
  ValueParseResult result;
  Parser parser(text, schemas);
  try {
    result.value = parser.ParseOneValue();
    result.ok = true;
  } catch (const ParseError& error) {
    parser.Locate(error.position, result.line, result.column);
    result.error = error.what;
  }
  return result;
}

// The inverse of the prefix expansion in Channel. Example: a name stored with kNimbusPrefix is
// written with kNimbusShortPrefix, and any other name is returned unchanged.
std::string ShortChannel(std::string_view channel) {
  if (channel.substr(0, kNimbusPrefix.size()) == kNimbusPrefix) {
    return std::string(kNimbusShortPrefix) +
           std::string(channel.substr(kNimbusPrefix.size()));
  }
  return std::string(channel);
}

}  // namespace engine_standin::script
