/*
 * Sets up a console and turns the process command line into UTF-8 strings. GetCommandLineArguments
 * splits the wide command line and converts each argument through Utf8FromUtf16, which first
 * measures the output and then converts into a buffer of that size.
 */
#include "app_shell/utils.h"

// windows.h first: the other Windows headers build on its types.
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <cwchar>
#include <iostream>

#include "embedding/vireo_desktop_api.h"

void CreateAndAttachConsole() {
  // AllocConsole fails when the process already has a console, and then no stream is redirected.
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  VireoDesktopResyncOutputStreams();
}

std::vector<std::string> GetCommandLineArguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // A command line that cannot be split gives the same empty list as no arguments.
  if (argv == nullptr) return std::vector<std::string>();

  std::vector<std::string> command_line_arguments;
  // Index 0 is the program path.
  for (int i = 1; i < argc; ++i) {
    command_line_arguments.push_back(Utf8FromUtf16(argv[i]));
  }
  // The array from CommandLineToArgvW is freed with LocalFree.
  LocalFree(argv);
  return command_line_arguments;
}

std::string Utf8FromUtf16(const wchar_t* utf16_string) {
  if (utf16_string == nullptr) return std::string();
  // With length -1 the count includes the NUL, so L"ab" gives 3 - 1 = 2. Invalid UTF-16 gives 0 -
  // 1 = -1, which the check below rejects.
  const int target_length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string, -1,
                          nullptr, 0, nullptr, nullptr) -
      1;  // without the terminating NUL
  const int input_length = static_cast<int>(std::wcslen(utf16_string));
  std::string utf8_string;
  if (target_length <= 0 ||
      static_cast<std::size_t>(target_length) > utf8_string.max_size()) {
    return utf8_string;
  }
  utf8_string.resize(target_length);
  // The explicit input length leaves out the NUL, so the output fits the buffer exactly.
  const int converted_length = WideCharToMultiByte(
      CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string, input_length,
      utf8_string.data(), target_length, nullptr, nullptr);
  if (converted_length == 0) return std::string();
  return utf8_string;
}
