// Small text helpers shared by the two halves of the emitter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sdk/generator/schema.h"

namespace hostapi_gen {

// Appends lines to a text, indented by the current depth (two spaces a
// level).
// Code lines longer than kLineWidth are broken after their first "(" and
// at the commas between its arguments, continued four spaces in.
class CodeWriter {
 public:
  static constexpr std::size_t kLineWidth = 80;

  void Line(const std::string& text = "");
  // "// " before each line of `doc`.
  void Comment(const DocComment& doc) {
    for (const std::string& line : doc) {
      Line(line.empty() ? std::string("//") : "// " + line);
    }
  }
  void Indent() { ++indent_; }
  void Outdent() { --indent_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  int indent_ = 0;
};

// "a::b" -> {"a", "b"}.
std::vector<std::string> NamespaceParts(const std::string& cpp_namespace);

// Data classes in an order where every class comes after the classes its
// non-null fields hold, else in declaration order.
std::vector<const DataClass*> ClassesInDefinitionOrder(const Schema& schema);

// Whether a class holds another class in a field (and so needs copy
// operations of its own, its owning pointers being deep-copied).
bool HoldsClass(const DataClass& data_class);

// How many leading positions a list must have to be read: everything up to
// the last field that is not appended.
std::size_t RequiredListSize(const DataClass& data_class);

// "kCoreNimbusOptionsType".
std::string TypeCodeConstant(const DataClass& data_class);

}  // namespace hostapi_gen
