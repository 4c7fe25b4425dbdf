// The script side's own value model: what a scenario writes and what the
// script side decodes from the host's replies.
//
// It is deliberately separate from the host's value classes: the script
// side encodes and decodes with its own codec (script_codec.h), so every
// exchange checks the host's codec against a second implementation.
//
// Values are plain data (copyable, no shared state); any thread may use its
// own values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine_standin::script {

struct SchemaClass;  // script_schema.h

// The kinds carry the standard wire format's type codes; kTagged stands for
// a data class of a plugin's schema (codes 129 to 255), written as its code
// and a list of its fields.
enum class Kind : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kString = 7,
  kByteList = 8,
  kInt32List = 9,
  kInt64List = 10,
  kDoubleList = 11,
  kList = 12,
  kMap = 13,
  kFloatList = 14,
  kTagged = 128,
};

struct Value {
  Kind kind = Kind::kNull;
  std::int64_t integer = 0;            // kInt32, kInt64
  double real = 0;                     // kDouble
  std::string text;                    // kString; kByteList (the bytes)
  std::vector<std::int64_t> integers;  // kInt32List, kInt64List
  std::vector<double> reals;           // kDoubleList, kFloatList
  // kList: the elements; kMap: key, value, key, value...; kTagged: the
  // list's elements.
  std::vector<Value> items;
  std::uint8_t tag = 0;  // kTagged: the type code
  // kTagged: the class of the code in the schema that gave it meaning;
  // null for a value made without one. Not part of equality.
  std::shared_ptr<const SchemaClass> schema_class;

  static Value Null() { return Value(); }
  static Value Bool(bool b) {
    Value v;
    v.kind = b ? Kind::kTrue : Kind::kFalse;
    return v;
  }
  static Value Int32(std::int32_t i) {
    Value v;
    v.kind = Kind::kInt32;
    v.integer = i;
    return v;
  }
  static Value Int64(std::int64_t i) {
    Value v;
    v.kind = Kind::kInt64;
    v.integer = i;
    return v;
  }
  static Value Double(double d) {
    Value v;
    v.kind = Kind::kDouble;
    v.real = d;
    return v;
  }
  static Value String(std::string s) {
    Value v;
    v.kind = Kind::kString;
    v.text = std::move(s);
    return v;
  }
  static Value List(std::vector<Value> items) {
    Value v;
    v.kind = Kind::kList;
    v.items = std::move(items);
    return v;
  }

  std::size_t map_size() const { return items.size() / 2; }

  // Structural equality; maps compare as unordered sets of entries,
  // doubles by value, except that any NaN equals any NaN (a scenario that
  // expects NaN means "some NaN").
  friend bool operator==(const Value& a, const Value& b);
};

// The value in the scenario syntax (scenario.h), on one line; reading the
// text back with the scenario parser gives the same value: the same kinds,
// doubles to the bit (a NaN reads back as the quiet NaN), strings to the
// byte. Well-formed UTF-8 is written as it is; control characters and bytes
// outside well-formed UTF-8 as escapes, so the text itself is UTF-8. A
// class is written by its name with the fields that are not null
// (`Greeting{text: "hi"}`, enum fields by name), or by position
// (`@129[...]`) when that would not read back: without its schema, a list
// of another length, a field of another kind.
std::string ToText(const Value& value);

}  // namespace engine_standin::script
