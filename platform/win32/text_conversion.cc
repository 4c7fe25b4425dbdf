// UTF-8 <-> UTF-16 conversion (WideCharToMultiByte, MultiByteToWideChar).
//
// A wchar_t holds one UTF-16 code unit, as on Windows: a high surrogate
// followed by a low one is a pair, any other surrogate is unpaired and
// invalid. Values above 0xFFFF cannot come from Windows; they are taken as
// the code point itself (invalid above 0x10FFFF). Invalid input becomes
// U+FFFD, or fails the call with ERROR_NO_UNICODE_TRANSLATION when the
// caller asked for strictness, as Windows does.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "platform/win32/standin_internal.h"

namespace {

// Written in place of each invalid unit or ill-formed sequence.
constexpr char32_t kReplacement = 0xFFFD;

// Picks the UTF-8 length by range: under 0x80 one byte, under 0x800 two, under 0x10000 three,
// otherwise four. For U+00FC: 0xC0|(0xFC>>6) = 0xC3 and 0x80|(0xFC&0x3F) = 0xBC. No range check is
// done, because Utf16ToUtf8 replaces surrogates and values past U+10FFFF before calling.
void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Above 0xFFFF, it subtracts 0x10000 and puts the top 10 bits in the high surrogate and the low 10
// bits in the low one. For example U+10000 leaves 0, giving 0xD800 and 0xDC00.
void AppendUtf16(char32_t code_point, std::wstring* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<wchar_t>(code_point));
  } else {
    code_point -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
  }
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Converts UTF-16 units to UTF-8. Returns false if any unit was invalid
// (each invalid unit is written as U+FFFD).
bool Utf16ToUtf8(const wchar_t* text, std::size_t length, std::string* out) {
  bool valid = true;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t unit = static_cast<char32_t>(text[i]);
    // A high surrogate pairs only when a next unit exists and is a low surrogate. Otherwise it
    // takes the invalid branch, so a trailing high, or a high before a non-low unit, gives one
    // U+FFFD and the next unit is read on its own.
    if (IsHighSurrogate(unit) && i + 1 < length &&
        IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      char32_t low = static_cast<char32_t>(text[++i]);
      // Ten bits from each unit plus 0x10000; for example 0xD800 and 0xDC00 give U+10000.
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) {
      valid = false;
      AppendUtf8(kReplacement, out);
    } else {
      AppendUtf8(unit, out);
    }
  }
  return valid;
}

// Converts UTF-8 to UTF-16 units. Each maximal ill-formed subsequence
// becomes one U+FFFD. Returns false if there was any.
bool Utf8ToUtf16(const unsigned char* text, std::size_t length,
                 std::wstring* out) {
  bool valid = true;
  std::size_t i = 0;
  while (i < length) {
    unsigned char lead = text[i];
    if (lead < 0x80) {
      out->push_back(lead);
      ++i;
      continue;
    }
    // continuation is how many bytes follow the lead. second_min and second_max limit only the
    // first of those bytes, to rule out overlong forms, encoded surrogates and values past
    // U+10FFFF.
    int continuation = 0;
    unsigned char second_min = 0x80, second_max = 0xBF;
    char32_t code_point = 0;
    // 0xC0 and 0xC1 are left out as leads because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) second_min = 0xA0;  // No overlong forms.
      if (lead == 0xED) second_max = 0x9F;  // No encoded surrogates.
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      code_point = lead & 0x07;
      // After 0xF0, a second byte below 0x90 would encode a value that fits in three bytes.
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;  // Nothing above U+10FFFF.
    } else {
      valid = false;
      out->push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < continuation; ++k, ++next) {
      unsigned char min = k == 0 ? second_min : 0x80;
      unsigned char max = k == 0 ? second_max : 0xBF;
      // At a byte out of range, or at the end of input, the bytes read so far form one maximal
      // ill-formed subsequence. The offending byte is not consumed and is read again as a lead.
      // For "a E2 82 z FF" this gives a, U+FFFD, z, U+FFFD.
      if (next >= length || text[next] < min || text[next] > max) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (text[next] & 0x3F);
    }
    if (!complete) {
      valid = false;
      out->push_back(static_cast<wchar_t>(kReplacement));
    } else {
      AppendUtf16(code_point, out);
    }
    // On success next is past the last continuation byte; on failure it is at the byte that broke
    // the sequence.
    i = next;
  }
  return valid;
}

}  // namespace

namespace win32_standin::internal {

// The validity result is ignored, so invalid units become U+FFFD and the call never fails.
std::string Utf8ForDisplay(std::wstring_view text) {
  std::string out;
  Utf16ToUtf8(text.data(), text.size(), &out);
  return out;
}

// As above, ill-formed bytes become U+FFFD without failing.
std::wstring Utf16FromUtf8(std::string_view text) {
  std::wstring out;
  Utf8ToUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
              &out);
  return out;
}

}  // namespace win32_standin::internal

extern "C" int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags,
                                          LPCWCH wide_chars, int wide_count,
                                          LPSTR multi_bytes,
                                          int multi_byte_count,
                                          LPCCH default_char,
                                          LPBOOL used_default_char) {
  // Only CP_UTF8 is accepted, and both default-character arguments must be null. A count of zero
  // or below -1 is rejected, as is a positive output size with no buffer.
  if (code_page != CP_UTF8 || wide_chars == nullptr || wide_count == 0 ||
      wide_count < -1 || multi_byte_count < 0 ||
      (multi_byte_count > 0 && multi_bytes == nullptr) ||
      default_char != nullptr || used_default_char != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // WC_ERR_INVALID_CHARS is the only flag accepted.
  if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // -1 means NUL-terminated, and the NUL is converted too.
  std::size_t length = wide_count == -1 ? std::wcslen(wide_chars) + 1
                                        : static_cast<std::size_t>(wide_count);
  std::string out;
  // The whole input is converted before the buffer is looked at, so the sizing call and the
  // filling call agree. Without the strict flag, invalid input converts with replacements and
  // still succeeds.
  if (!Utf16ToUtf8(wide_chars, length, &out) &&
      (flags & WC_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // The result must fit in the int return value.
  if (out.size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An output size of zero asks only for the number of bytes needed.
  if (multi_byte_count == 0) return static_cast<int>(out.size());
  // A short buffer fails the whole call, and nothing is copied into it.
  if (out.size() > static_cast<std::size_t>(multi_byte_count)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // No NUL is appended; with -1 the input's own NUL was converted and is part of the output.
  std::memcpy(multi_bytes, out.data(), out.size());
  return static_cast<int>(out.size());
}

extern "C" int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags,
                                          LPCCH multi_bytes,
                                          int multi_byte_count,
                                          LPWSTR wide_chars, int wide_count) {
  // These are the same checks as in WideCharToMultiByte, without the default-character arguments.
  // Counts here are UTF-16 units, so a four-byte UTF-8 sequence counts as two.
  if (code_page != CP_UTF8 || multi_bytes == nullptr ||
      multi_byte_count == 0 || multi_byte_count < -1 || wide_count < 0 ||
      (wide_count > 0 && wide_chars == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // MB_ERR_INVALID_CHARS is the only flag accepted.
  if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::size_t length = multi_byte_count == -1
                           ? std::strlen(multi_bytes) + 1
                           : static_cast<std::size_t>(multi_byte_count);
  std::wstring out;
  if (!Utf8ToUtf16(reinterpret_cast<const unsigned char*>(multi_bytes), length,
                   &out) &&
      (flags & MB_ERR_INVALID_CHARS) != 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (out.size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An output size of zero returns the number of units needed, counting the NUL when the length
  // was -1.
  if (wide_count == 0) return static_cast<int>(out.size());
  // A short buffer fails with nothing copied, and no terminator is added beyond the input's own.
  if (out.size() > static_cast<std::size_t>(wide_count)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(wide_chars, out.data(), out.size());
  return static_cast<int>(out.size());
}
