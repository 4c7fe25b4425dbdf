/*
 * Checks command-line splitting and building, and UTF-8/UTF-16 conversion, against the Windows
 * rules. Split runs CommandLineToArgvW and copies out the arguments, checking that the argv array
 * ends in a null pointer and is freed with LocalFree. The command-line tests feed Split literal
 * cases, round-trip arguments through win32_standin::BuildCommandLine, and cover the program-path
 * fallback for an empty line. The conversion tests call WideCharToMultiByte and
 * MultiByteToWideChar leniently and strictly, on unpaired surrogates, invalid UTF-8 and short or
 * zero-sized buffers.
 */
#include <gtest/gtest.h>

#include <shellapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_control.h"

namespace {

std::vector<std::wstring> Split(const std::wstring& command_line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(command_line.c_str(), &count);
  EXPECT_NE(argv, nullptr);
  // Returns empty on failure so the remaining checks still run; the EXPECT above has already
  // recorded the failure.
  if (argv == nullptr) return {};
  std::vector<std::wstring> args(argv, argv + count);
  // As with C's argv, the entry after the last argument is a null pointer.
  EXPECT_EQ(argv[count], nullptr);
  // LocalFree returns null when it succeeds.
  EXPECT_EQ(LocalFree(argv), nullptr);
  return args;
}

TEST(CommandLineTest, SplitsByTheWindowsRules) {
  struct Case {
    std::wstring command_line;
    std::vector<std::wstring> expected;
  };
  // Source escapes double every backslash. The rule the cases follow: 2n backslashes before a
  // quote give n backslashes and the quote toggles quoting, while 2n+1 give n backslashes and a
  // literal quote. Blanks inside quotes stay in the argument, so a"b c"d is one argument, ab cd.
  const Case cases[] = {
      {L"app.exe a \"b c\"", {L"app.exe", L"a", L"b c"}},
      {L"app.exe", {L"app.exe"}},
      {L"app.exe  a\t b  ", {L"app.exe", L"a", L"b"}},
      {L"app.exe \"\"", {L"app.exe", L""}},
      // The program path: up to the next quote, no escapes, even without a
      // blank after it; unquoted, backslashes and quotes are plain text.
      {L"\"C:\\Program Files\\app.exe\" x", {L"C:\\Program Files\\app.exe", L"x"}},
      {L"\"C:\\dir\\\"app x", {L"C:\\dir\\", L"app", L"x"}},
      {L"C:\\a\"b.exe x", {L"C:\\a\"b.exe", L"x"}},
      // Backslashes are literal unless a quote follows them.
      {L"app.exe a\\\\b c\\", {L"app.exe", L"a\\\\b", L"c\\"}},
      {L"app.exe a\\\"b", {L"app.exe", L"a\"b"}},          // 1 -> quote
      {L"app.exe a\\\\\\\"b", {L"app.exe", L"a\\\"b"}},    // 3 -> \ and quote
      {L"app.exe \"a\\\\\" b", {L"app.exe", L"a\\", L"b"}},  // 2 -> \ and end
      {L"app.exe a\"b c\"d", {L"app.exe", L"ab cd"}},
      // Inside quotes, "" is a literal quote that also ends the quoting.
      {L"app.exe \"a\"\"b\"", {L"app.exe", L"a\"b"}},
      {L"app.exe \"a\"\"b c\"", {L"app.exe", L"a\"b", L"c"}},
      {L"app.exe \"\"\"\"", {L"app.exe", L"\""}},
  };
  for (const Case& c : cases) {
    // Each failure names the command line it came from.
    SCOPED_TRACE(testing::Message() << c.command_line);
    EXPECT_EQ(Split(c.command_line), c.expected);
  }
}

TEST(CommandLineTest, EmptyCommandLineGivesTheProgramPath) {
  // SetCommandLine sets what GetCommandLineW returns. An empty string splits into just the program
  // path, taken from that line by the quoted program-path rule, so the blank inside the quotes is
  // kept.
  win32_standin::SetCommandLine(L"\"C:\\app dir\\app.exe\" a b");
  EXPECT_EQ(Split(L""), std::vector<std::wstring>{L"C:\\app dir\\app.exe"});
  // After Reset, GetCommandLineW gives a bare app.exe again.
  win32_standin::Reset();
  EXPECT_EQ(std::wstring(GetCommandLineW()), L"app.exe");
}

TEST(CommandLineTest, BuiltCommandLinesSplitBackIntoTheArguments) {
  // Covers empty arguments, quotes, backslashes at the end and before a quote, a tab and non-ASCII
  // text. BuildCommandLine must quote and escape each of them so that Split gives back the same
  // arguments.
  const std::vector<std::vector<std::string>> cases = {
      {"/opt/my app/host"},
      {"host", "a", "b c"},
      {"host", "", "\"", "\"\"", "x\"y z"},
      {"host", "trailing\\", "two\\\\", "mid\\\"quote", "\\\\\"", "\t"},
      {"host", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},  // ü € 😀
  };
  for (const auto& arguments : cases) {
    std::wstring command_line = win32_standin::BuildCommandLine(arguments);
    SCOPED_TRACE(testing::Message() << arguments.size() << " arguments");
    std::vector<std::wstring> split = Split(command_line);
    ASSERT_EQ(split.size(), arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      // With a length of -1, the sizing call counts the terminating NUL as well.
      int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS,
                                     split[i].c_str(), -1, nullptr, 0, nullptr,
                                     nullptr);
      std::string utf8(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, split[i].c_str(), -1,
                          utf8.data(), size, nullptr, nullptr);
      // Drops the NUL that the second call wrote at the end of the string.
      utf8.pop_back();
      EXPECT_EQ(utf8, arguments[i]) << "argument " << i;
    }
    // wWinMain's command line is what follows the program path.
    std::wstring tail = win32_standin::CommandLineTail(command_line);
    // CommandLineTail drops the program path, so putting any one-word path in front must give back
    // the same number of arguments.
    EXPECT_EQ(Split(L"x " + tail).size(), arguments.size());
  }
  // The emoji is one surrogate pair, as Windows has it.
  EXPECT_EQ(Split(win32_standin::BuildCommandLine(
                {"host", "\xF0\x9F\x98\x80"}))[1],
            (std::wstring{0xD83D, 0xDE00}));
}

TEST(TextConversionTest, UnpairedSurrogatesFailStrictlyElseBecomeReplacement) {
  struct Case {
    std::wstring utf16;
    std::string lenient;  // Without WC_ERR_INVALID_CHARS.
    bool valid;
  };
  const std::string kReplacement = "\xEF\xBF\xBD";
  const Case cases[] = {
      {L"abc", "abc", true},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", true},
      {{0x00FC, 0x20AC}, "\xC3\xBC\xE2\x82\xAC", true},
      {{L'a', 0xD800}, "a" + kReplacement, false},          // High at the end.
      {{0xD800, L'a'}, kReplacement + "a", false},          // High, no low.
      {{0xDC00, L'a'}, kReplacement + "a", false},          // Lone low.
      {{0xDE00, 0xD83D}, kReplacement + kReplacement, false},  // Reversed.
      {{0x110000}, kReplacement, false},  // Beyond Unicode.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case of " << c.utf16.size()
                                    << " units, lenient " << c.lenient);
    // An exact length rather than -1 keeps the NUL out of the output, so it can be compared with
    // lenient as it is.
    int length = static_cast<int>(c.utf16.size());
    // Sixteen bytes is more than any lenient output here needs; the longest is six bytes.
    char buffer[16] = {};
    int written = WideCharToMultiByte(CP_UTF8, 0, c.utf16.data(), length,
                                      buffer, sizeof(buffer), nullptr, nullptr);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(written)),
              c.lenient);

    // Cleared so the check below sees only this call's error.
    SetLastError(0);
    // A strict call with no buffer returns the size needed when the input is valid, and 0 when any
    // unit is unpaired or out of range.
    int strict = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS,
                                     c.utf16.data(), length, nullptr, 0,
                                     nullptr, nullptr);
    if (c.valid) {
      EXPECT_EQ(strict, static_cast<int>(c.lenient.size()));
    } else {
      EXPECT_EQ(strict, 0);
      EXPECT_EQ(GetLastError(),
                static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
}

TEST(TextConversionTest, SizesAndBuffersFollowTheWindowsContract) {
  // -1 counts the terminating NUL; a short buffer fails without overrun.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00FC", -1, nullptr, 0, nullptr,
                                nullptr),
            3);
  // The -1 length includes the NUL, so three bytes are needed and a two-byte buffer is too short.
  char small[2] = {'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00FC", -1, small, 2, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A length of zero is invalid; only -1 or a positive count is accepted.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 0, nullptr, 0, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The reverse direction: invalid UTF-8 is one U+FFFD per bad sequence, or
  // a failure when asked to be strict.
  const char invalid[] = "a\xE2\x82z\xFF";
  wchar_t wide[8] = {};
  // The length 5 leaves out the NUL. The E2 82 start of a three-byte sequence is cut short by z,
  // and FF can never begin a sequence, so each gives one U+FFFD.
  int count = MultiByteToWideChar(CP_UTF8, 0, invalid, 5, wide, 8);
  EXPECT_EQ(std::wstring(wide, static_cast<std::size_t>(count)),
            (std::wstring{L'a', 0xFFFD, L'z', 0xFFFD}));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, invalid, 5,
                                nullptr, 0),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

}  // namespace
