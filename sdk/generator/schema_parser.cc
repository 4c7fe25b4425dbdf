/*
 * Turns schema text into the Schema model with a hand-written lexer and a recursive-descent parser
 * that looks one token ahead. The Lexer hands out names, numbers and punctuation, each carrying
 * the "///" lines read just before it. The Parser keeps the current token in token_ and Shift
 * replaces it. Each Parse* method consumes its declaration up to and including its closing token.
 * Every problem goes through ParseError, which throws ParseFailure; ParseSchema catches it, so the
 * first error ends parsing and becomes the result.
 */
#include "sdk/generator/schema_parser.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

namespace hostapi_gen {

// Gives "file:line:column: what", e.g. "s.hostapi:4:22: class 'A': field 'y' removed".
std::string FormatError(const std::string& file, const SchemaError& error) {
  return file + ":" + std::to_string(error.position.line) + ":" +
         std::to_string(error.position.column) + ": " + error.what;
}

namespace {

// kEnd is also the default kind, so a token that Next returns at the end of the text needs no
// further setup.
enum class TokenKind { kName, kNumber, kPunct, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  SourcePosition position;
  // Next moves the collected lines in here, so a declaration takes the documentation of its first
  // token, usually its keyword.
  DocComment doc;  // "///" lines just before this token
};

// Parsing stops at the first error; it travels up as this.
struct ParseFailure {
  SchemaError error;
};

// Callers rely on this never returning; Next ends on a call to it with no return statement after.
[[noreturn]] void ParseError(SourcePosition position, std::string what) {
  throw ParseFailure{SchemaError{position, std::move(what)}};
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Builds the token from the current byte: a letter or '_' starts a name of letters, digits and
  // '_'; a digit or '-' starts a number or "->"; then "::" and single punctuation are tried.
  // "12ab" lexes as the number "12" followed by the name "ab".
  Token Next() {
    DocComment doc;
    SkipSpaceAndComments(&doc);
    Token token;
    token.position = {line_, column_};
    token.doc = std::move(doc);
    if (offset_ >= text_.size()) return token;
    const char c = text_[offset_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      token.kind = TokenKind::kName;
      while (offset_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[offset_])) ||
              text_[offset_] == '_')) {
        token.text += text_[offset_];
        Advance();
        // Checked after appending, so a 129-character name fails, reported at the name's first
        // character.
        if (token.text.size() > kMaxNameLength) {
          ParseError(token.position, "name longer than " +
                                   std::to_string(kMaxNameLength) +
                                   " characters");
        }
      }
      return token;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      token.kind = TokenKind::kNumber;
      // "->" has to be caught here because its '-' would otherwise begin a number.
      if (c == '-' && offset_ + 1 < text_.size() && text_[offset_ + 1] == '>') {
        token.kind = TokenKind::kPunct;
        token.text = "->";
        Advance();
        Advance();
        return token;
      }
      token.text += c;
      Advance();
      while (offset_ < text_.size() &&
             std::isdigit(static_cast<unsigned char>(text_[offset_]))) {
        token.text += text_[offset_];
        Advance();
        // Twenty characters fit a minus sign plus the 19 digits of the int64 range; values inside
        // that length but out of range are refused later, in Number.
        if (token.text.size() > 20) ParseError(token.position, "number too long");
      }
      // A '-' not followed by a digit, as in "- 5", ends here.
      if (token.text == "-") ParseError(token.position, "'-' without a number");
      return token;
    }
    // Tried before the single ':' so that "a::b" reaches DottedName as name, "::", name.
    if (c == ':' && offset_ + 1 < text_.size() && text_[offset_ + 1] == ':') {
      token.kind = TokenKind::kPunct;
      token.text = "::";
      Advance();
      Advance();
      return token;
    }
    // '>' is a single token, so "list<list<int>>" closes with two '>' tokens and needs no special
    // case.
    static constexpr std::string_view kPunctuation = "{}()<>,;:?=.";
    if (kPunctuation.find(c) != std::string_view::npos) {
      token.kind = TokenKind::kPunct;
      token.text = std::string(1, c);
      Advance();
      return token;
    }
    // Bytes that cannot be printed are reported by their decimal value.
    ParseError(token.position,
         std::isprint(static_cast<unsigned char>(c))
             ? "unexpected character '" + std::string(1, c) + "'"
             : "unexpected byte " +
                   std::to_string(static_cast<unsigned char>(c)));
  }

 private:
  // Columns count bytes: a tab or each byte of a multi-byte character moves the column by one.
  void Advance() {
    if (text_[offset_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++offset_;
  }

  // Consecutive "///" lines accumulate; blank lines between them keep them. Returns at the first
  // byte that is neither white space nor the start of "//", so a lone '/' comes back to Next and
  // is refused there.
  void SkipSpaceAndComments(DocComment* doc) {
    while (offset_ < text_.size()) {
      const char c = text_[offset_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
        continue;
      }
      // substr clamps at the end of the text, so a '/' as the last byte compares as "/" and stops
      // the loop.
      if (text_.substr(offset_, 2) != "//") return;
      // "////" also starts with "///" and counts as documentation, keeping its fourth '/' as text.
      const bool is_doc = text_.substr(offset_, 3) == "///";
      std::string line;
      while (offset_ < text_.size() && text_[offset_] != '\n') {
        line += text_[offset_];
        Advance();
      }
      if (is_doc) {
        // Drops "///", then one space and any trailing spaces or '\r', so "/// Doc. \r" is stored
        // as "Doc.".
        line.erase(0, 3);
        if (!line.empty() && line[0] == ' ') line.erase(0, 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
          line.pop_back();
        doc->push_back(std::move(line));
      } else {
        // An ordinary comment between documentation and its declaration
        // separates them: the documentation was about something else.
        doc->clear();
      }
    }
  }

  // A view: the text has to outlive the Lexer, which it does inside ParseSchema.
  std::string_view text_;
  std::size_t offset_ = 0;
  int line_ = 1;
  int column_ = 1;
};

class Parser {
 public:
  // Reads the first token at once, so Parse can take the documentation written before "package".
  explicit Parser(std::string_view text) : lexer_(text) { Shift(); }

  // Requires "package" then "namespace" first; after that, declarations may come in any order and
  // number. A second serializer or codec line replaces the first.
  void Parse(Schema* schema) {
    schema->doc = token_.doc;
    ExpectWord("package");
    // The position of the name after "package", e.g. column 9 in "package p;".
    schema->package_position = token_.position;
    schema->package = DottedName(".");
    Expect(";");
    ExpectWord("namespace");
    schema->cpp_namespace = DottedName("::");
    Expect(";");
    while (token_.kind != TokenKind::kEnd) {
      // Both are taken before Shift, since the keyword's token carries the documentation and the
      // declaration's start.
      DocComment doc = token_.doc;
      const SourcePosition at = token_.position;
      if (IsWord("serializer")) {
        Shift();
        schema->serializer = Name("the serializer's class name");
        Expect(";");
      } else if (IsWord("codec")) {
        Shift();
        schema->codec_function = Name("the codec's function name");
        Expect(";");
      } else if (IsWord("class")) {
        Shift();
        // Checked before adding, so the 1001st class is refused at its keyword.
        Count(schema->classes.size(), at, "classes");
        schema->classes.push_back(ParseClass(std::move(doc), at));
      } else if (IsWord("enum")) {
        Shift();
        Count(schema->enums.size(), at, "enums");
        schema->enums.push_back(ParseEnum(std::move(doc), at));
      } else if (IsWord("host_api") || IsWord("script_api")) {
        const ApiDirection direction =
            IsWord("host_api") ? ApiDirection::kHost : ApiDirection::kScript;
        Shift();
        Count(schema->apis.size(), at, "APIs");
        schema->apis.push_back(ParseApi(direction, std::move(doc), at));
      } else {
        // The keywords above decide the declaration, so any other token at this level is an error.
        ParseError(at, "expected class, enum, host_api, script_api, serializer or "
                 "codec, found " + Describe(token_));
      }
    }
  }

 private:
  static std::string Describe(const Token& token) {
    if (token.kind == TokenKind::kEnd) return "the end of the file";
    return "'" + token.text + "'";
  }

  void Shift() { token_ = lexer_.Next(); }

  bool IsWord(std::string_view word) const {
    return token_.kind == TokenKind::kName && token_.text == word;
  }
  bool Is(std::string_view punct) const {
    return token_.kind == TokenKind::kPunct && token_.text == punct;
  }

  void ExpectWord(std::string_view word) {
    if (!IsWord(word)) {
      ParseError(token_.position, "expected '" + std::string(word) + "', found " +
                                Describe(token_));
    }
    Shift();
  }
  void Expect(std::string_view punct) {
    if (!Is(punct)) {
      ParseError(token_.position, "expected '" + std::string(punct) + "', found " +
                                Describe(token_));
    }
    Shift();
  }

  // Any name token is accepted, including "class" or "list"; reserved names are left to
  // CheckSchema.
  std::string Name(std::string_view what) {
    if (token_.kind != TokenKind::kName) {
      ParseError(token_.position,
           "expected " + std::string(what) + ", found " + Describe(token_));
    }
    std::string name = token_.text;
    Shift();
    return name;
  }

  // Names joined by `separator` ("." for the package, "::" for a
  // namespace).
  std::string DottedName(std::string_view separator) {
    std::string name = Name("a name");
    std::size_t parts = 1;
    while (Is(separator)) {
      Shift();
      // A 17th part is refused at that part's position.
      if (++parts > 16) ParseError(token_.position, "too many name parts");
      name += separator;
      name += Name("a name");
    }
    return name;
  }

  // Shared by every kind of declaration: the limit applies to each list on its own, e.g. the
  // fields of one class.
  static void Count(std::size_t so_far, SourcePosition at,
                    std::string_view what) {
    if (so_far >= kMaxDeclarations) {
      ParseError(at, "more than " + std::to_string(kMaxDeclarations) + " " +
                   std::string(what));
    }
  }

  // from_chars in base 10 accepts the lexer's leading '-', and reports any value past int64 as
  // result_out_of_range.
  std::int64_t Number(std::string_view what) {
    if (token_.kind != TokenKind::kNumber) {
      ParseError(token_.position,
           "expected " + std::string(what) + ", found " + Describe(token_));
    }
    std::int64_t value = 0;
    const char* begin = token_.text.data();
    const char* end = begin + token_.text.size();
    const auto [stop, status] = std::from_chars(begin, end, value);
    if (status != std::errc() || stop != end) {
      ParseError(token_.position, "number out of range: " + token_.text);
    }
    Shift();
    return value;
  }

  // depth is 0 for a field, parameter or result type and grows by one per list or map argument, so
  // 17 levels of type are accepted and the 18th is refused at its name.
  TypeRef ParseType(int depth) {
    if (depth > kMaxTypeDepth) {
      ParseError(token_.position, "types nested deeper than " +
                                std::to_string(kMaxTypeDepth));
    }
    TypeRef type;
    type.position = token_.position;
    const std::string name = Name("a type");
    static const std::pair<std::string_view, TypeKind> kBuiltIns[] = {
        {"bool", TypeKind::kBool},
        {"int", TypeKind::kInt},
        {"double", TypeKind::kDouble},
        {"string", TypeKind::kString},
        {"bytes", TypeKind::kBytes},
        {"int32_list", TypeKind::kInt32List},
        {"int64_list", TypeKind::kInt64List},
        {"float32_list", TypeKind::kFloat32List},
        {"float64_list", TypeKind::kFloat64List},
        {"any", TypeKind::kAny},
    };
    bool built_in = false;
    // The built-in words are distinct, so at most one entry matches.
    for (const auto& [word, kind] : kBuiltIns) {
      if (name == word) {
        type.kind = kind;
        built_in = true;
      }
    }
    // "list" and "map" must be followed by '<'; a map takes exactly two arguments separated by
    // ','.
    if (name == "list" || name == "map") {
      type.kind = name == "list" ? TypeKind::kList : TypeKind::kMap;
      Expect("<");
      type.arguments.push_back(ParseType(depth + 1));
      if (type.kind == TypeKind::kMap) {
        Expect(",");
        type.arguments.push_back(ParseType(depth + 1));
      }
      Expect(">");
    } else if (!built_in) {
      // A class or an enum; the checker finds out which.
      type.kind = TypeKind::kClass;
      type.name = name;
    }
    // '?' is accepted after any type, "any" included; CheckSchema refuses "any?".
    if (Is("?")) {
      type.nullable = true;
      Shift();
    }
    return type;
  }

  // The class's position is that of its name, not its keyword (column 7 in "class A {"); the
  // keyword's position `at` is not used.
  DataClass ParseClass(DocComment doc, SourcePosition at) {
    DataClass data_class;
    data_class.doc = std::move(doc);
    data_class.position = token_.position;
    data_class.name = Name("the class's name");
    (void)at;
    // "code" has to come before "as"; each is optional.
    if (IsWord("code")) {
      Shift();
      data_class.code_position = token_.position;
      const std::int64_t code = Number("a type code");
      // A value too large for int64 has already been refused by Number, so only int64 values reach
      // this range test.
      if (code < 129 || code > 255) {
        ParseError(data_class.code_position,
             "type code " + std::to_string(code) +
                 " outside 129-255 (lower codes belong to the standard codec)");
      }
      data_class.type_code = static_cast<int>(code);
      data_class.explicit_code = true;
    }
    if (IsWord("as")) {
      Shift();
      data_class.scenario_name_position = token_.position;
      data_class.scenario_name = Name("the class's name in scenarios");
    }
    Expect("{");
    while (!Is("}")) {
      // Fields are "name: type [appended];" until '}'; no ';' follows the class's '}'.
      Count(data_class.fields.size(), token_.position, "fields");
      Field field;
      field.doc = token_.doc;
      field.position = token_.position;
      field.name = Name("a field name or '}'");
      Expect(":");
      field.type = ParseType(0);
      if (IsWord("appended")) {
        field.appended = true;
        Shift();
      }
      Expect(";");
      data_class.fields.push_back(std::move(field));
    }
    Shift();
    return data_class;
  }

  // Each value takes `next` and then increments it, and an explicit "= N" resets it: "{ kLow;
  // kHigh = 5; kTop; }" gives 0, 5 and 6. Duplicate names or values are left to CheckSchema.
  Enum ParseEnum(DocComment doc, SourcePosition) {
    Enum parsed;
    parsed.doc = std::move(doc);
    parsed.position = token_.position;
    parsed.name = Name("the enum's name");
    Expect("{");
    std::int64_t next = 0;
    while (!Is("}")) {
      Count(parsed.values.size(), token_.position, "enum values");
      EnumValue value;
      value.doc = token_.doc;
      value.position = token_.position;
      value.name = Name("an enum value or '}'");
      if (Is("=")) {
        Shift();
        const SourcePosition number_at = token_.position;
        next = Number("a value");
        // The range error points at the number itself.
        if (next < INT32_MIN || next > INT32_MAX) {
          ParseError(number_at, "enum value outside the 32-bit range");
        }
      }
      // `next` is 64-bit, so after "= 2147483647" it holds one past INT32_MAX without overflow,
      // and an implicit value after it is refused at its name.
      if (next > INT32_MAX) ParseError(value.position, "enum value outside the 32-bit range");
      value.value = next++;
      Expect(";");
      parsed.values.push_back(std::move(value));
    }
    Shift();
    return parsed;
  }

  // Methods are "name(params) [-> type];". A ',' is only expected before a second or later
  // parameter, so "m(,a: int)" and "m(a: int,)" both fail when Name meets a comma or ')'.
  Api ParseApi(ApiDirection direction, DocComment doc, SourcePosition) {
    Api api;
    api.direction = direction;
    api.doc = std::move(doc);
    api.position = token_.position;
    api.name = Name("the API's name");
    Expect("{");
    while (!Is("}")) {
      Count(api.methods.size(), token_.position, "methods");
      Method method;
      method.doc = token_.doc;
      method.position = token_.position;
      method.name = Name("a method name or '}'");
      Expect("(");
      while (!Is(")")) {
        if (!method.parameters.empty()) Expect(",");
        Count(method.parameters.size(), token_.position, "parameters");
        Parameter parameter;
        parameter.position = token_.position;
        parameter.name = Name("a parameter name");
        Expect(":");
        parameter.type = ParseType(0);
        method.parameters.push_back(std::move(parameter));
      }
      // Consumes the ')'; without "->" the result keeps its default value.
      Shift();
      if (Is("->")) {
        Shift();
        method.result = ParseType(0);
      }
      Expect(";");
      api.methods.push_back(std::move(method));
    }
    Shift();
    return api;
  }

  // lexer_ is built in the initialiser list, ahead of the constructor body, whose Shift reads from
  // it.
  Lexer lexer_;
  Token token_;
};

}  // namespace

// The Schema is reset first; on a parse error it keeps whatever was read before the failure.
bool ParseSchema(std::string_view file, std::string_view text, Schema* schema,
                 SchemaError* error) {
  *schema = Schema();
  schema->file = std::string(file);
  // Text of exactly kMaxSchemaBytes is accepted; the error for larger text points at 1:1, since
  // nothing was read.
  if (text.size() > kMaxSchemaBytes) {
    *error = {{1, 1},
              "schema larger than " + std::to_string(kMaxSchemaBytes) +
                  " bytes"};
    return false;
  }
  // Only ParseFailure is turned into a false result; any other exception passes through.
  try {
    Parser(text).Parse(schema);
  } catch (const ParseFailure& failure) {
    *error = failure.error;
    return false;
  }
  return true;
}

}  // namespace hostapi_gen
