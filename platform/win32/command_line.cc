// The process command line: GetCommandLineW, CommandLineToArgvW with the
// Windows splitting rules, LocalFree for its arrays, and the reverse
// direction (BuildCommandLine) for the stand-in's main().

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/win32_control.h"

namespace {

constexpr wchar_t kDefaultCommandLine[] = L"app.exe";

struct CommandLineState {
  std::mutex mutex;
  // Every command line ever set stays alive: GetCommandLineW's pointer is
  // valid for the life of the process on Windows.
  std::deque<std::wstring> command_lines{std::wstring(kDefaultCommandLine)};
  std::set<void*> open_arrays;
};

CommandLineState& ProcessCommandLineState() {
  static auto* state = new CommandLineState;
  return *state;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program path ends at the next quote when it starts with one, else at
// the next white space; no escapes. Advances `s` past it.
std::wstring ParseProgramName(const wchar_t*& s) {
  std::wstring name;
  if (*s == L'"') {
    ++s;
    while (*s != L'\0') {
      if (*s == L'"') {
        ++s;
        break;
      }
      name.push_back(*s++);
    }
  } else {
    while (*s != L'\0' && !std::iswspace(static_cast<wint_t>(*s))) {
      name.push_back(*s++);
    }
  }
  return name;
}

// Splits like CommandLineToArgvW: blanks separate arguments outside quotes;
// 2n backslashes before a quote give n backslashes and the quote toggles
// quoting, 2n+1 give n backslashes and a literal quote; backslashes
// elsewhere are literal; inside quotes, a run of quotes yields a literal
// quote for every third one counting the one that opened the quoting.
std::vector<std::wstring> Split(const wchar_t* s) {
  std::vector<std::wstring> args;
  args.push_back(ParseProgramName(s));
  while (IsBlank(*s)) ++s;
  if (*s == L'\0') return args;
  std::wstring arg;
  int quotes = 0;       // Quote state: 0 outside, 1 inside, 2 just closed.
  std::size_t backslashes = 0;
  while (*s != L'\0') {
    if (IsBlank(*s) && quotes == 0) {
      args.push_back(std::move(arg));
      arg.clear();
      backslashes = 0;
      while (IsBlank(*s)) ++s;
      if (*s == L'\0') return args;
    } else if (*s == L'\\') {
      arg.push_back(*s++);
      ++backslashes;
    } else if (*s == L'"') {
      if (backslashes % 2 == 0) {
        arg.resize(arg.size() - backslashes / 2);
        ++quotes;
      } else {
        arg.resize(arg.size() - backslashes / 2 - 1);
        arg.push_back(L'"');
      }
      ++s;
      backslashes = 0;
      while (*s == L'"') {
        if (++quotes == 3) {
          arg.push_back(L'"');
          quotes = 0;
        }
        ++s;
      }
      if (quotes == 2) quotes = 0;
    } else {
      arg.push_back(*s++);
      backslashes = 0;
    }
  }
  args.push_back(std::move(arg));
  return args;
}

// Quotes one argument (not the program path) so that Split gives it back.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote double, and the quote gets its own.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes before the closing quote double too.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

}  // namespace

namespace win32_standin {

void SetCommandLine(std::wstring command_line) {
  std::lock_guard<std::mutex> lock(ProcessCommandLineState().mutex);
  ProcessCommandLineState().command_lines.push_back(std::move(command_line));
}

std::wstring BuildCommandLine(const std::vector<std::string>& arguments) {
  std::wstring command_line = L"\"";
  if (!arguments.empty()) {
    for (wchar_t c : internal::Utf16FromUtf8(arguments[0])) {
      if (c != L'"') command_line.push_back(c);
    }
  }
  command_line.push_back(L'"');
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    command_line.push_back(L' ');
    command_line += QuoteArgument(internal::Utf16FromUtf8(arguments[i]));
  }
  return command_line;
}

std::wstring CommandLineTail(const std::wstring& command_line) {
  const wchar_t* s = command_line.c_str();
  ParseProgramName(s);
  while (IsBlank(*s)) ++s;
  return std::wstring(s);
}

int OpenArgumentArrays() {
  std::lock_guard<std::mutex> lock(ProcessCommandLineState().mutex);
  return static_cast<int>(ProcessCommandLineState().open_arrays.size());
}

namespace internal {

void ResetCommandLine() {
  std::lock_guard<std::mutex> lock(ProcessCommandLineState().mutex);
  ProcessCommandLineState().command_lines.push_back(kDefaultCommandLine);
  // Arrays still open stay valid: their owners may free them later.
}

}  // namespace internal
}  // namespace win32_standin

extern "C" LPWSTR WINAPI GetCommandLineW() {
  std::lock_guard<std::mutex> lock(ProcessCommandLineState().mutex);
  return ProcessCommandLineState().command_lines.back().data();
}

extern "C" LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR command_line,
                                             int* num_args) {
  if (num_args == nullptr || command_line == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  if (*command_line == L'\0') {
    // Windows answers an empty command line with the program's own path.
    const wchar_t* own = GetCommandLineW();
    args.push_back(ParseProgramName(own));
  } else {
    args = Split(command_line);
  }
  // One block, as on Windows: the pointer array (null-terminated), then the
  // strings; a single LocalFree releases it.
  std::size_t pointers_size = (args.size() + 1) * sizeof(LPWSTR);
  std::size_t total = pointers_size;
  for (const auto& arg : args) total += (arg.size() + 1) * sizeof(wchar_t);
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (block == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<wchar_t*>(block + pointers_size);
  for (std::size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    text = std::wcsncpy(text, args[i].c_str(), args[i].size() + 1) +
           args[i].size() + 1;
  }
  argv[args.size()] = nullptr;
  *num_args = static_cast<int>(args.size());
  std::lock_guard<std::mutex> lock(ProcessCommandLineState().mutex);
  ProcessCommandLineState().open_arrays.insert(block);
  return argv;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL memory) {
  if (memory == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(ProcessCommandLineState().mutex);
    if (ProcessCommandLineState().open_arrays.erase(memory) == 0) {
      // Not a block the stand-in handed out: report failure, as Windows
      // does by returning the handle.
      SetLastError(ERROR_INVALID_HANDLE);
      return memory;
    }
  }
  std::free(memory);
  return nullptr;
}
