// Conversions of a Variant to Bool, Int64, Double and text.
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nimbus_app/assert.h"
#include "variant/variant.h"

namespace nimbus {

namespace {

// Formats into a 64-byte buffer with snprintf's truncation (at most 63
// characters) and makes an owned text of the result.
Variant FormattedText(const char* format, ...) NIMBUS_PRINTF_FORMAT(1, 2);
Variant FormattedText(const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (written < 0) buffer[0] = '\0';
  Variant result;
  result.set_owned_text(buffer, std::strlen(buffer), true);
  return result;
}

// Truncation toward zero; out of range and NaN give the smallest value, as
// the processor's conversion does.
int64_t TruncateDouble(double value) {
  if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    return static_cast<int64_t>(value);
  }
  return INT64_MIN;
}

}  // namespace

Variant Variant::ToBool() const {
  switch (type_) {
    case kTypeNull:
      return false;
    case kTypeInt64:
      return value_.int64_value != 0;
    case kTypeDouble:
      // NaN is not equal to 0.0, so it is true.
      return !(value_.double_value == 0.0);
    case kTypeBool:
      return value_.bool_value;
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString: {
      const char* text = get_text();
      return !(text[0] == '\0' || std::strcmp(text, "false") == 0);
    }
    case kTypeVector:
      return !value_.vector_value->empty();
    case kTypeMap:
      return !value_.map_value->empty();
    case kTypeStaticBlob:
    case kTypeMutableBlob:
      return get_blob_length() != 0;
  }
  return false;
}

Variant Variant::ToInt64() const {
  switch (type_) {
    case kTypeInt64:
      return value_.int64_value;
    case kTypeDouble:
      return TruncateDouble(value_.double_value);
    case kTypeBool:
      return value_.bool_value ? int64_t{1} : int64_t{0};
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      // strtoll clamps out-of-range text to the 64-bit bounds.
      return static_cast<int64_t>(std::strtoll(get_text(), nullptr, 10));
    default:
      return int64_t{0};
  }
}

Variant Variant::ToDouble() const {
  switch (type_) {
    case kTypeInt64:
      return static_cast<double>(value_.int64_value);
    case kTypeDouble:
      return value_.double_value;
    case kTypeBool:
      return value_.bool_value ? 1.0 : 0.0;
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      return std::strtod(get_text(), nullptr);
    default:
      return 0.0;
  }
}

Variant Variant::ToText() const {
  switch (type_) {
    case kTypeInt64:
      return FormattedText("%" PRId64, value_.int64_value);
    case kTypeDouble:
      return FormattedText("%.16f", value_.double_value);
    case kTypeBool:
      return value_.bool_value ? "true" : "false";
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      return *this;
    default:
      return "";
  }
}

}  // namespace nimbus
