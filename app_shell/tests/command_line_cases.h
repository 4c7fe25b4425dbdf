// Command lines and the arguments GetCommandLineArguments must make of them,
// shared by the test on the Win32 stand-in and the one that starts a real
// Windows process per line.
#pragma once

#include <string>
#include <vector>

namespace command_line_cases {

struct Case {
  const char* name;
  std::wstring command_line;  // as the process gets it, program path first
  std::vector<std::string> arguments;  // UTF-8, without the program path
};

inline std::vector<Case> Cases() {
  const wchar_t high = 0xD83D;
  const wchar_t low = 0xDE00;
  return {
      {"word and quoted text", L"app.exe a \"b c\"", {"a", "b c"}},
      {"program path only", L"\"C:\\Program Files\\app.exe\"", {}},
      // CommandLineToArgvW gives the executable's own path alone.
      {"empty command line", L"", {}},
      {"program path and blanks only", L"app.exe  \t ", {}},
      // The program path has no escapes: its backslash before the quote is
      // literal, and the quote ends it.
      {"quoted program path ending in a backslash", L"\"C:\\dir\\\" x", {"x"}},
      {"empty quoted argument", L"app.exe \"\" x", {"", "x"}},
      {"tabs separate like spaces", L"app.exe\ta\t\tb \t c", {"a", "b", "c"}},
      {"tab inside quotes is kept", L"app.exe \"a\tb\"", {"a\tb"}},
      // Backslashes are literal unless a quote follows them.
      {"backslashes without quote",
       L"app.exe a\\b c\\\\d e\\",
       {"a\\b", "c\\\\d", "e\\"}},
      // 2n backslashes and a quote: n backslashes, the quote toggles.
      {"even backslashes before a quote", L"app.exe a\\\\\"b c\"", {"a\\b c"}},
      {"quoted path ending in a backslash",
       L"app.exe \"C:\\dir\\\\\" x",
       {"C:\\dir\\", "x"}},
      // 2n+1 backslashes and a quote: n backslashes and a literal quote.
      {"odd backslashes before a quote",
       L"app.exe a\\\"b \\\\\\\"c",
       {"a\"b", "\\\"c"}},
      // Inside quotes, two quotes in a row give a literal quote and close
      // the quoting; three give one and stay quoted.
      {"doubled quote inside quotes", L"app.exe \"a\"\"b c\"", {"a\"b", "c"}},
      {"tripled quote inside quotes", L"app.exe \"a\"\"\"b c\"", {"a\"b c"}},
      {"non-ASCII",
       L"app.exe caf\u00e9 \u20ac",
       {"caf\xc3\xa9", "\xe2\x82\xac"}},
      // U+1F600 as its surrogate pair (wchar_t is wider than 16 bits off
      // Windows, where the stand-in still reads it as UTF-16).
      {"outside the basic plane",
       std::wstring(L"app.exe ") + high + low,
       {"\xf0\x9f\x98\x80"}},
      // Not valid UTF-16: an empty string in its place, the count unchanged.
      {"unpaired surrogate",
       std::wstring(L"app.exe a ") + high + L" z",
       {"a", "", "z"}},
  };
}

}  // namespace command_line_cases
