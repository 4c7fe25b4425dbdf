/*
 * Builds generated source text and derives facts about schema classes. CodeWriter::Line indents
 * each line and breaks long code lines, first at " = " and otherwise at the argument commas that
 * SplitArguments finds. ClassesInDefinitionOrder runs Place over every class, sharing one visited
 * map, so each class lands after the classes its non-null fields hold.
 */
#include "sdk/generator/emit_common.h"

#include <map>

namespace hostapi_gen {

namespace {

// The pieces of `text` after its first "(" split at the commas outside
// brackets and quotes; each piece but the last keeps its comma.
std::vector<std::string> SplitArguments(const std::string& text) {
  // Starts with one empty piece, so empty text yields a single empty piece.
  std::vector<std::string> pieces(1);
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    pieces.back() += c;
    if (quoted) {
      // The escaped character is copied at once, so an escaped quote never ends the string.
      if (c == '\\' && i + 1 < text.size()) {
        pieces.back() += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    // Only ", " splits, and its space is skipped; Line rejoins pieces with " ". After the call's
    // closing ")", depth is -1, so later commas stay.
    if (c == ',' && depth == 0 && i + 1 < text.size() && text[i + 1] == ' ') {
      ++i;
      pieces.emplace_back();
    }
  }
  return pieces;
}

}  // namespace

void CodeWriter::Line(const std::string& text) {
  // Empty text gets no indent, so blank lines carry no trailing spaces.
  const std::string indent(static_cast<std::size_t>(indent_) * 2, ' ');
  const std::string full = text.empty() ? text : indent + text;
  const std::size_t code = full.find_first_not_of(' ');
  if (full.size() <= kLineWidth || code == std::string::npos ||
      full.compare(code, 2, "//") == 0) {
    text_ += full + '\n';
    return;
  }
  // Continuation lines sit four spaces past the line's own first non-space column.
  const std::string continuation(code + 4, ' ');
  // An assignment whose right side fits on a line of its own breaks there.
  const std::size_t assign = full.find(" = ");
  // The first quote and "(" must come after " = ". The right side must fit after the continuation:
  // at column 2, it may be at most 74 characters.
  if (assign != std::string::npos && full.find('"') > assign &&
      full.find('(') > assign &&
      continuation.size() + full.size() - assign - 3 <= kLineWidth) {
    // The first line keeps " =" and the space after it is dropped.
    text_ += full.substr(0, assign + 2) + '\n' + continuation +
             full.substr(assign + 3) + '\n';
    return;
  }
  // Else after the first "(" that opens arguments.
  std::size_t open = full.find('(');
  // Empty "()" pairs are skipped, so "Get().Set(a, b)" breaks after "Set(".
  while (open != std::string::npos && open + 1 < full.size() &&
         full[open + 1] == ')') {
    open = full.find('(', open + 2);
  }
  if (open == std::string::npos || full.find('"') < open) {
    text_ += full + '\n';
    return;
  }
  std::string line = full.substr(0, open + 1);
  bool line_has_piece = false;
  for (const std::string& piece : SplitArguments(full.substr(open + 1))) {
    const bool fits = line.size() + (line_has_piece ? 1 : 0) + piece.size() <=
                      kLineWidth;
    // A break comes only once the line is longer than the continuation indent, so it never gives
    // an empty line.
    if (!fits && line.size() > continuation.size()) {
      text_ += line + '\n';
      line = continuation + piece;
    } else {
      line += (line_has_piece ? " " : "") + piece;
    }
    line_has_piece = true;
  }
  text_ += line + '\n';
}

std::vector<std::string> NamespaceParts(const std::string& cpp_namespace) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = cpp_namespace.find("::", start);
    // With no "::", npos minus start takes the rest; empty input gives one empty part.
    parts.push_back(cpp_namespace.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return parts;
}

namespace {

void Place(const Schema& schema, const DataClass& data_class,
           std::map<std::string, bool>* placed,
           std::vector<const DataClass*>* order) {
  // operator[] treats unseen names as false. Marking before recursing makes cycles end, with one
  // class of the cycle ahead of what it holds.
  if ((*placed)[data_class.name]) return;
  (*placed)[data_class.name] = true;
  for (const Field& field : data_class.fields) {
    if (field.type.kind != TypeKind::kClass || field.type.nullable) continue;
    for (const DataClass& inner : schema.classes) {
      if (inner.name == field.type.name) Place(schema, inner, placed, order);
    }
  }
  // Held classes are pushed first, giving a post-order.
  order->push_back(&data_class);
}

}  // namespace

std::vector<const DataClass*> ClassesInDefinitionOrder(const Schema& schema) {
  std::map<std::string, bool> placed;
  std::vector<const DataClass*> order;
  for (const DataClass& data_class : schema.classes) {
    Place(schema, data_class, &placed, &order);
  }
  return order;
}

bool HoldsClass(const DataClass& data_class) {
  for (const Field& field : data_class.fields) {
    if (field.type.kind == TypeKind::kClass) return true;
  }
  return false;
}

std::size_t RequiredListSize(const DataClass& data_class) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < data_class.fields.size(); ++i) {
    // For fields [a, b appended, c, d appended], size ends at 3; with every field appended it
    // stays 0.
    if (!data_class.fields[i].appended) size = i + 1;
  }
  return size;
}

std::string TypeCodeConstant(const DataClass& data_class) {
  // "Foo" gives "kFooType".
  return "k" + data_class.name + "Type";
}

}  // namespace hostapi_gen
