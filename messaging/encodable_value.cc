/*
 * Gives EncodableValue its ordering, equality and one-line rendering. operator< compares the
 * alternative index first and only then the contents, through per-kind helpers; lists and maps
 * recurse through operator< on their elements and keys. operator== visits the held alternative and
 * compares it with the other operand's, recursing the same way. ToDebugString appends each value
 * to one string through AppendValue, which walks nested lists and maps depth first.
 */
#include "messaging/encodable_value.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace vireo {

namespace {

// Lexicographic with a proper prefix first; a pair of elements where neither
// orders before the other counts as equal and the comparison moves on, which
// is how NaN elements and 0.0 / -0.0 behave.
template <typename Sequence>
bool SequenceLess(const Sequence& a, const Sequence& b) {
  // Element comparison uses each type's operator<, which for lists of values recurses into
  // EncodableValue's; for int32 lists, [1, 2] orders before [1, 2, 0] and after [1, 1, 9].
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Maps iterate in key order, so entries compare from the smallest key up: {1: "b"} orders after
// {1: "a"}, and {1: anything} before {2: anything}.
bool MapLess(const EncodableMap& a, const EncodableMap& b) {
  // Entries compare as pairs: the keys, and the values only when the keys
  // are equivalent.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const auto& x, const auto& y) {
        if (x.first < y.first) return true;
        if (y.first < x.first) return false;
        return x.second < y.second;
      });
}

template <typename T>
const T& As(const EncodableValue& value) {
  // Callers have matched the alternative by index first, so get_if is never null here.
  return *std::get_if<T>(&value.variant());
}

void AppendNumber(std::string& out, double number) {
  char text[32];
  // Seventeen significant digits are enough for the text to read back as the same double; 0.1
  // prints as 0.10000000000000001.
  std::snprintf(text, sizeof(text), "%.17g", number);
  out += text;
  // Keep doubles recognisable: 1 prints as 1.0.
  if (std::string_view(text).find_first_of(".eni") == std::string_view::npos) {
    out += ".0";
  }
}

template <typename Element>
void AppendTypedList(std::string& out, const char* prefix,
                     const std::vector<Element>& elements) {
  out += prefix;
  out += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i != 0) out += ", ";
    // Floats widen to double first, so 0.1f prints as 0.10000000149011612.
    if constexpr (std::is_floating_point_v<Element>) {
      AppendNumber(out, elements[i]);
    } else {
      // Unary plus promotes a byte to int before to_string, so byte 65 prints as 65.
      out += std::to_string(+elements[i]);
    }
  }
  out += ']';
}

void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void AppendValue(std::string& out, const EncodableValue& value) {
  switch (value.index()) {
    case EncodableValue::kNull:
      out += "null";
      break;
    case EncodableValue::kBool:
      out += As<bool>(value) ? "true" : "false";
      break;
    case EncodableValue::kInt32:
      out += std::to_string(As<std::int32_t>(value));
      break;
    case EncodableValue::kInt64:
      out += std::to_string(As<std::int64_t>(value));
      out += 'L';
      break;
    case EncodableValue::kDouble:
      AppendNumber(out, As<double>(value));
      break;
    case EncodableValue::kString:
      AppendQuoted(out, As<std::string>(value));
      break;
    case EncodableValue::kByteList:
      AppendTypedList(out, "bytes", As<std::vector<std::uint8_t>>(value));
      break;
    case EncodableValue::kInt32List:
      AppendTypedList(out, "int32", As<std::vector<std::int32_t>>(value));
      break;
    case EncodableValue::kInt64List:
      AppendTypedList(out, "int64", As<std::vector<std::int64_t>>(value));
      break;
    case EncodableValue::kDoubleList:
      AppendTypedList(out, "double", As<std::vector<double>>(value));
      break;
    case EncodableValue::kFloatList:
      AppendTypedList(out, "float", As<std::vector<float>>(value));
      break;
    case EncodableValue::kList: {
      out += '[';
      bool first = true;
      for (const EncodableValue& element : As<EncodableList>(value)) {
        if (!first) out += ", ";
        first = false;
        AppendValue(out, element);
      }
      out += ']';
      break;
    }
    case EncodableValue::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, entry] : As<EncodableMap>(value)) {
        if (!first) out += ", ";
        first = false;
        AppendValue(out, key);
        out += ": ";
        AppendValue(out, entry);
      }
      out += '}';
      break;
    }
    case EncodableValue::kCustom:
      out += "<custom>";
      break;
  }
}

}  // namespace

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  // Different kinds order by index alone: every bool before every int32, and int32 5 before int64
  // 1.
  if (a.index() != b.index()) return a.index() < b.index();
  switch (a.index()) {
    case EncodableValue::kNull:
      return false;
    case EncodableValue::kBool:
      return As<bool>(a) < As<bool>(b);
    case EncodableValue::kInt32:
      return As<std::int32_t>(a) < As<std::int32_t>(b);
    case EncodableValue::kInt64:
      return As<std::int64_t>(a) < As<std::int64_t>(b);
    case EncodableValue::kDouble:
      return As<double>(a) < As<double>(b);
    case EncodableValue::kString:
      // std::char_traits<char> compares as unsigned char: 0xFF after 0x01.
      return As<std::string>(a) < As<std::string>(b);
    case EncodableValue::kByteList:
      return SequenceLess(As<std::vector<std::uint8_t>>(a),
                          As<std::vector<std::uint8_t>>(b));
    case EncodableValue::kInt32List:
      return SequenceLess(As<std::vector<std::int32_t>>(a),
                          As<std::vector<std::int32_t>>(b));
    case EncodableValue::kInt64List:
      return SequenceLess(As<std::vector<std::int64_t>>(a),
                          As<std::vector<std::int64_t>>(b));
    case EncodableValue::kDoubleList:
      return SequenceLess(As<std::vector<double>>(a),
                          As<std::vector<double>>(b));
    case EncodableValue::kFloatList:
      return SequenceLess(As<std::vector<float>>(a), As<std::vector<float>>(b));
    case EncodableValue::kList:
      return SequenceLess(As<EncodableList>(a), As<EncodableList>(b));
    case EncodableValue::kMap:
      return MapLess(As<EncodableMap>(a), As<EncodableMap>(b));
    case EncodableValue::kCustom:
      // By identity: a custom value is equivalent only to itself.
      return std::less<const void*>()(&As<CustomEncodableValue>(a),
                                       &As<CustomEncodableValue>(b));
  }
  // Not reached, as the switch returns for every alternative.
  return false;
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  // For lists and maps the held == compares element by element through this operator; a custom
  // value equals only the same object, so a copy of a value holding one differs from the original.
  return std::visit(
      [&b](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        return held == As<Held>(b);
      },
      a.variant());
}

std::string ToDebugString(const EncodableValue& value) {
  std::string out;
  // A list of "a", int64 1 and 2.0 renders as ["a", 1L, 2.0].
  AppendValue(out, value);
  return out;
}

}  // namespace vireo
