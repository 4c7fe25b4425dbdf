#include "platform/engine/script_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/engine/script_schema.h"

namespace engine_standin::script {

namespace {

// A scenario that expects NaN gets NaN: it matches any NaN.
bool SameReal(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::kNull:
    case Kind::kTrue:
    case Kind::kFalse:
      return true;
    case Kind::kInt32:
    case Kind::kInt64:
      return a.integer == b.integer;
    case Kind::kDouble:
      return SameReal(a.real, b.real);
    case Kind::kString:
    case Kind::kByteList:
      return a.text == b.text;
    case Kind::kInt32List:
    case Kind::kInt64List:
      return a.integers == b.integers;
    case Kind::kDoubleList:
    case Kind::kFloatList:
      return std::equal(a.reals.begin(), a.reals.end(), b.reals.begin(),
                        b.reals.end(), &SameReal);
    case Kind::kList:
      return a.items == b.items;
    case Kind::kMap: {
      // Maps are unordered: the host may answer with its own key order.
      if (a.items.size() != b.items.size()) return false;
      std::vector<bool> used(b.items.size() / 2, false);
      for (std::size_t i = 0; i + 1 < a.items.size(); i += 2) {
        bool found = false;
        for (std::size_t j = 0; j + 1 < b.items.size() && !found; j += 2) {
          if (!used[j / 2] && a.items[i] == b.items[j] &&
              a.items[i + 1] == b.items[j + 1]) {
            used[j / 2] = found = true;
          }
        }
        if (!found) return false;
      }
      return true;
    }
    case Kind::kTagged:
      return a.tag == b.tag && a.items == b.items;
  }
  return false;
}

namespace {

// Float list elements print in their own shortest form ("0.1", not the
// double nearest to the float), which reads back to the same float.
void AppendDouble(double d, std::string& out, bool as_float = false) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[64];
  auto [end, ec] = as_float ? std::to_chars(buffer, buffer + sizeof(buffer),
                                            static_cast<float>(d))
                            : std::to_chars(buffer, buffer + sizeof(buffer), d);
  std::string number(buffer, ec == std::errc() ? end : buffer);
  // A double must read back as a double, not as an integer.
  if (number.find_first_of(".e") == std::string::npos) number += ".0";
  out += number;
}

// The length of the well-formed UTF-8 sequence at text[i] (a scalar value
// in its shortest form), or 0.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  std::size_t length;
  std::uint32_t code_point;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3f);
  }
  const std::uint32_t smallest = length == 2   ? 0x80
                                 : length == 3 ? 0x800
                                               : 0x10000;
  if (code_point < smallest || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return length;
}

// Well-formed UTF-8 passes through; control characters and bytes that are
// not part of well-formed UTF-8 are escaped, so the text is valid UTF-8
// and reads back to the same bytes.
void AppendString(const std::string& s, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (const std::size_t length = Utf8SequenceLength(s, i)) {
        out.append(s, i, length);
        i += length;
        continue;
      }
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof(hex), "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void Append(const Value& v, std::string& out);

// "[a, b, ...]" of the value's items.
void AppendItemList(const Value& v, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (i != 0) out += ", ";
    Append(v.items[i], out);
  }
  out += ']';
}

// With `type` (may be null): an enum's value by its name, also inside
// lists and maps of the type.
void AppendAs(const Value& v, const hostapi_gen::TypeRef* type,
              const LoadedSchema* schema, std::string& out) {
  using hostapi_gen::TypeKind;
  if (type == nullptr || schema == nullptr) {
    Append(v, out);
    return;
  }
  // An int reads back as an int64 where its type says int.
  if (type->kind == TypeKind::kInt && v.kind == Kind::kInt64) {
    out += std::to_string(v.integer);
    return;
  }
  if (type->kind == TypeKind::kEnum && v.kind == Kind::kInt32) {
    if (const hostapi_gen::Enum* e = schema->set->EnumOf(*schema, type->name)) {
      for (const auto& value : e->values) {
        // The generated code writes an enum as its value cast to int32.
        if (static_cast<std::int32_t>(value.value) == v.integer) {
          out += e->name + "." + value.name;
          return;
        }
      }
    }
  }
  if (type->kind == TypeKind::kList && v.kind == Kind::kList) {
    out += '[';
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (i != 0) out += ", ";
      AppendAs(v.items[i], &type->arguments[0], schema, out);
    }
    out += ']';
    return;
  }
  if (type->kind == TypeKind::kMap && v.kind == Kind::kMap) {
    out += '{';
    for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
      if (i != 0) out += ", ";
      AppendAs(v.items[i], &type->arguments[0], schema, out);
      out += ": ";
      AppendAs(v.items[i + 1], &type->arguments[1], schema, out);
    }
    out += '}';
    return;
  }
  Append(v, out);
}

// Whether the class's named form reads back to `v`: every field there
// (the parser fills in those left out), each as its declared type reads.
bool NamedFormReadsBack(const SchemaClass& c, const Value& v) {
  const auto& fields = c.declaration->fields;
  if (v.items.size() != fields.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!ReadsBackAs(*c.schema->set, *c.schema, fields[i].type, v.items[i])) {
      return false;
    }
  }
  return true;
}

void AppendTagged(const Value& v, std::string& out) {
  const SchemaClass* c = v.schema_class.get();
  if (c == nullptr || !NamedFormReadsBack(*c, v)) {
    out += '@';
    out += std::to_string(v.tag);
    AppendItemList(v, out);
    return;
  }
  out += c->name;
  out += '{';
  bool first = true;
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    if (v.items[i].kind == Kind::kNull) continue;
    if (!first) out += ", ";
    first = false;
    const hostapi_gen::Field& field = c->declaration->fields[i];
    out += field.name;
    out += ": ";
    AppendAs(v.items[i], &field.type, c->schema, out);
  }
  out += '}';
}

void Append(const Value& v, std::string& out) {
  switch (v.kind) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kTrue:
      out += "true";
      return;
    case Kind::kFalse:
      out += "false";
      return;
    case Kind::kInt32:
      out += std::to_string(v.integer);
      return;
    case Kind::kInt64:
      out += std::to_string(v.integer);
      out += 'L';
      return;
    case Kind::kDouble:
      AppendDouble(v.real, out);
      return;
    case Kind::kString:
      AppendString(v.text, out);
      return;
    case Kind::kByteList:
      out += "bytes[";
      for (std::size_t i = 0; i < v.text.size(); ++i) {
        if (i != 0) out += ", ";
        out += std::to_string(static_cast<unsigned char>(v.text[i]));
      }
      out += ']';
      return;
    case Kind::kInt32List:
    case Kind::kInt64List:
      out += v.kind == Kind::kInt32List ? "i32[" : "i64[";
      for (std::size_t i = 0; i < v.integers.size(); ++i) {
        if (i != 0) out += ", ";
        out += std::to_string(v.integers[i]);
      }
      out += ']';
      return;
    case Kind::kDoubleList:
    case Kind::kFloatList:
      out += v.kind == Kind::kDoubleList ? "f64[" : "f32[";
      for (std::size_t i = 0; i < v.reals.size(); ++i) {
        if (i != 0) out += ", ";
        AppendDouble(v.reals[i], out, v.kind == Kind::kFloatList);
      }
      out += ']';
      return;
    case Kind::kList:
      AppendItemList(v, out);
      return;
    case Kind::kMap:
      out += '{';
      for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
        if (i != 0) out += ", ";
        Append(v.items[i], out);
        out += ": ";
        Append(v.items[i + 1], out);
      }
      out += '}';
      return;
    case Kind::kTagged:
      AppendTagged(v, out);
      return;
  }
}

}  // namespace

std::string ToText(const Value& value) {
  std::string out;
  Append(value, out);
  return out;
}

std::string ToText(const Value& value, const hostapi_gen::TypeRef& type,
                   const LoadedSchema& schema) {
  std::string out;
  AppendAs(value, &type, &schema, out);
  return out;
}

}  // namespace engine_standin::script
