// A program run through the stand-in's main(): checks that what Windows
// would give wWinMain matches the arguments the process really got (read
// back from /proc/self/cmdline). Exit code 0 when all matches; otherwise a
// line on standard error for each difference.

#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/win32_control.h"

namespace {

// /proc/self/cmdline ends each argument with a NUL, so splitting at each NUL gives them in order,
// empty ones as "". If the file cannot be read, the list is empty and the count check reports it.
std::vector<std::string> RealArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      arguments.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return arguments;
}

// The length of -1 makes the first call measure the string with its NUL; the second call fills the
// buffer.
std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr,
                                 nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr,
                      nullptr);
  out.pop_back();  // The NUL.
  return out;
}

}  // namespace

// `check` reports and counts each mismatch but carries on, so one run lists every difference.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line,
                    int show_command) {
  int failures = 0;
  auto check = [&failures](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "mismatch: %s\n", what.c_str());
      ++failures;
    }
  };
  check(instance == GetModuleHandleW(nullptr), "instance");
  check(previous == nullptr, "previous instance");
  check(show_command == SW_SHOWDEFAULT, "show command");
  // Compares pointers, so the tail has to point into the very buffer GetCommandLineW returns, not
  // merely hold equal text.
  check(command_line == win32_standin::CommandLineTail(GetCommandLineW()),
        "command line tail");
  check(AttachConsole(ATTACH_PARENT_PROCESS) == TRUE, "parent console");

  std::vector<std::string> expected = RealArguments();
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  check(argv != nullptr && count == static_cast<int>(expected.size()),
        "argument count " + std::to_string(count));
  // Bounded by both counts, so after a count mismatch the common prefix is still compared without
  // reading past either list.
  for (int i = 0; argv != nullptr && i < count &&
                  i < static_cast<int>(expected.size());
       ++i) {
    std::string got = Utf8(argv[i]);
    check(got == expected[static_cast<std::size_t>(i)],
          "argument " + std::to_string(i) + ": [" + got + "] != [" +
              expected[static_cast<std::size_t>(i)] + "]");
  }
  // The array from CommandLineToArgvW is released with LocalFree.
  LocalFree(argv);
  return failures == 0 ? 0 : 1;
}
