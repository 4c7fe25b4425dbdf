/*
 * Serializes Variant trees to JSON text and parses JSON back. JsonWriter appends straight into the
 * caller's string through a reference, recursing through WriteValue, WriteVector and WriteMap with
 * an indent that grows by two per level. Each step returns false on a blob or a rejected map key,
 * and the public wrappers then drop the partly written string. Parsing hands the text to the
 * flatbuffers parser, which builds a FlexBuffers buffer, and DecodeFlexbuffer turns that buffer
 * into a Variant.
 */
#include "variant/variant_json.h"

#include <flatbuffers/flexbuffers.h>
#include <flatbuffers/idl.h>
#include <flatbuffers/util.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "nimbus_app/log.h"
#include "variant/variant_error_texts.h"
#include "variant/variant_flexbuffers.h"

namespace nimbus {

namespace {

// Appends one Variant tree to a text; any failure is logged once and makes
// the caller discard the whole text.
class JsonWriter {
 public:
  // Keeps a reference to *out, so out must not be null and the string must outlive the writer.
  JsonWriter(std::string* out, bool pretty) : out_(*out), pretty_(pretty) {}

  bool WriteValue(const Variant& value, int indent) {
    switch (value.type()) {
      case Variant::kTypeNull:
        out_ += "null";
        return true;
      case Variant::kTypeBool:
        out_ += value.get_bool() ? "true" : "false";
        return true;
      case Variant::kTypeInt64:
        WriteInt64(value.get_int64());
        return true;
      case Variant::kTypeDouble:
        WriteDouble(value.get_double());
        return true;
      case Variant::kTypeStaticString:
      case Variant::kTypeMutableString:
      case Variant::kTypeSmallString:
        WriteString(value.get_text());
        return true;
      case Variant::kTypeVector:
        return WriteVector(value.get_vector(), indent);
      case Variant::kTypeMap:
        return WriteMap(value.get_map(), indent);
      case Variant::kTypeStaticBlob:
      case Variant::kTypeMutableBlob:
        LogError("%s", kBlobsNotSupported);
        return false;
    }
    return false;
  }

  bool WriteVector(const std::vector<Variant>& vector, int indent) {
    out_ += '[';
    bool first = true;
    for (const Variant& element : vector) {
      if (!first) out_ += ',';
      first = false;
      // In compact mode NewLine adds nothing, so a vector of 1 and 2 gives [1,2]; pretty mode puts
      // each element on its own line two spaces deeper, and an empty vector at indent 0 gives "[",
      // a newline, "]".
      NewLine(indent + 2);
      if (!WriteValue(element, indent + 2)) return false;
    }
    NewLine(indent);
    out_ += ']';
    return true;
  }

  bool WriteMap(const std::map<Variant, Variant>& map, int indent) {
    out_ += '{';
    bool first = true;
    for (const auto& entry : map) {
      if (!first) out_ += ',';
      first = false;
      NewLine(indent + 2);
      if (!entry.first.is_fundamental_type()) {
        LogError("%s", kNonFundamentalKey);
        return false;
      }
      // Text keys are written as they are; other keys go through ToText, so Int64 7 becomes "7",
      // Bool true "true", and a Double key gets the fixed 16-decimal form.
      if (entry.first.is_string()) {
        WriteString(entry.first.get_text());
      } else {
        WriteString(entry.first.ToText().get_text());
      }
      out_ += pretty_ ? ": " : ":";
      if (!WriteValue(entry.second, indent + 2)) return false;
    }
    NewLine(indent);
    out_ += '}';
    return true;
  }

 private:
  void NewLine(int indent) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(indent), ' ');
  }

  void WriteInt64(int64_t value) {
    // 24 bytes hold the longest int64, "-9223372036854775808" at 20 characters, so to_chars always
    // has room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out_.append(buffer, result.ptr);
  }

  // A standard stream with precision 17 in its default format prints what
  // "%.17g" does (0.1 -> 0.10000000000000001, 1e21 -> 1e+21); to_chars in
  // general format with a precision is specified to match it, and is
  // faster than snprintf.
  void WriteDouble(double value) {
    // 40 bytes leave room for 17 significant digits plus sign, decimal point and exponent.
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                std::chars_format::general, 17);
    out_.append(buffer, result.ptr);
  }

  void WriteString(const char* text) {
    size_t length = std::strlen(text);
    // Most texts are plain printable ASCII and need no escaping.
    bool plain = true;
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      // Control characters, any byte outside printable ASCII, the quote and the backslash all send
      // the text to the escaping path.
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      out_ += '"';
      out_.append(text, length);
      out_ += '"';
      return;
    }
    // Bytes that do not start valid UTF-8 become \xHH; the text is
    // NUL-terminated, so the UTF-8 reader never runs past its end.
    flatbuffers::EscapeString(text, length, &out_, /*allow_non_utf8=*/true,
                              /*natural_utf8=*/false);
  }

  std::string& out_;
  const bool pretty_;
};

}  // namespace

// Failure and empty output share the empty string; a successful result is never empty, since even
// Null writes "null".
std::string WriteJson(const Variant& value, bool pretty) {
  std::string out;
  JsonWriter writer(&out, pretty);
  if (!writer.WriteValue(value, 0)) return std::string();
  return out;
}

std::string WriteJsonMap(const std::map<Variant, Variant>& map) {
  std::string out;
  JsonWriter writer(&out, false);
  if (!writer.WriteMap(map, 0)) return std::string();
  return out;
}

std::string WriteJsonVector(const std::vector<Variant>& vector) {
  std::string out;
  JsonWriter writer(&out, false);
  if (!writer.WriteVector(vector, 0)) return std::string();
  return out;
}

Variant ParseJson(const char* text) {
  if (text == nullptr) return Variant::Null();
  flatbuffers::Parser parser;
  flexbuffers::Builder builder(256, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  // Parser errors stay inside parser and are not logged; failure gives Null, the same Variant that
  // parsing the JSON text null yields.
  if (!parser.ParseFlexBuffer(text, nullptr, &builder)) {
    return Variant::Null();
  }
  const std::vector<uint8_t>& buffer = builder.GetBuffer();
  // The buffer was built just above, so the unchecked reference form of DecodeFlexbuffer is used.
  return DecodeFlexbuffer(flexbuffers::GetRoot(buffer));
}

}  // namespace nimbus
