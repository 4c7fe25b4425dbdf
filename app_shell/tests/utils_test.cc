// UTF-16 to UTF-8 conversion through WideCharToMultiByte: on Windows the
// system's, elsewhere the Win32 stand-in's.
#include "app_shell/utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Null and empty input both give an empty string, and any unpaired or reversed surrogate empties
// the whole result instead of keeping the text around it.
TEST(Utf8FromUtf16Test, ConvertsValidTextAndEmptiesInvalidText) {
  // Code units written out: wchar_t is wider than 16 bits off Windows.
  const wchar_t pair[] = {0xD83D, 0xDE00, 0};  // U+1F600
  // The letters around the pair check that its four UTF-8 bytes land between "a" and "b".
  const wchar_t text_and_pair[] = {L'a', 0xD83D, 0xDE00, L'b', 0};
  const wchar_t lone_high_at_end[] = {L'x', 0xD800, 0};
  const wchar_t lone_low[] = {0xDC00, L'x', 0};
  // Low half before high half: neither pairs, so both are lone surrogates.
  const wchar_t swapped_pair[] = {0xDE00, 0xD83D, 0};
  struct Case {
    const char* name;
    const wchar_t* utf16;
    std::string utf8;
  } cases[] = {
      {"null", nullptr, ""},
      {"empty", L"", ""},
      {"ASCII", L"plain text", "plain text"},
      {"two and three bytes", L"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"surrogate pair", pair, "\xf0\x9f\x98\x80"},
      {"pair between letters", text_and_pair,
       "a\xf0\x9f\x98\x80"
       "b"},
      {"lone high surrogate", lone_high_at_end, ""},
      {"lone low surrogate", lone_low, ""},
      {"pair in the wrong order", swapped_pair, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
}

TEST(Utf8FromUtf16Test, LongTextKeepsEveryCharacter) {
  std::wstring utf16;
  std::string utf8;
  // 5000 rounds of two code units give 10000 UTF-16 units and 15000 UTF-8 bytes, since é takes two
  // bytes and z one.
  for (int i = 0; i < 5000; ++i) {
    utf16 += L"\u00e9z";
    utf8 += "\xc3\xa9z";
  }
  EXPECT_EQ(Utf8FromUtf16(utf16.c_str()), utf8);
}

}  // namespace
