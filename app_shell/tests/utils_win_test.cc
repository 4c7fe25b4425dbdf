// GetCommandLineArguments over the real GetCommandLineW and
// CommandLineToArgvW. A process cannot change its own command line, so each
// case starts print_arguments.exe (beside this test) with its command line
// and reads back what that process made of it.
#ifndef NOMINMAX
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app_shell/tests/command_line_cases.h"
#include "platform/engine/executable_path.h"

namespace {

// Owns a kernel handle; closes it on destruction.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE* receive() {
    Close();
    return &handle_;
  }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// print_arguments.exe is built beside this test.
std::wstring HelperPath() {
  const std::optional<std::filesystem::path> test =
      engine_standin::RunningExecutablePath();
  if (!test) return L"print_arguments.exe";
  return (test->parent_path() / L"print_arguments.exe").wstring();
}

// Decodes print_arguments.exe's output (see there).
testing::AssertionResult ParseOutput(const std::string& output,
                                     std::vector<std::string>* arguments) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.empty() || lines[0].empty() ||
      lines[0].find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(lines[0]) != lines.size() - 1) {
    return testing::AssertionFailure() << "malformed output: " << output;
  }
  arguments->clear();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& hex = lines[i];
    std::string bytes;
    for (std::size_t j = 0; j + 1 < hex.size(); j += 2) {
      bytes.push_back(
          static_cast<char>(std::stoi(hex.substr(j, 2), nullptr, 16)));
    }
    arguments->push_back(bytes);
  }
  return testing::AssertionSuccess();
}

// Starts print_arguments.exe with `command_line` (taken as is: the program
// path in it is only text), waits for it and decodes what it printed.
testing::AssertionResult RunWithCommandLine(
    const std::wstring& command_line, std::vector<std::string>* arguments) {
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;
  ScopedHandle read_end, write_end;
  if (!CreatePipe(read_end.receive(), write_end.receive(), &inheritable, 0) ||
      !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    return testing::AssertionFailure() << "pipe: error " << GetLastError();
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // CreateProcessW may write to the command line it is given.
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION process{};
  const std::wstring helper = HelperPath();
  if (!CreateProcessW(helper.c_str(), writable.data(), nullptr, nullptr, TRUE,
                      0, nullptr, nullptr, &startup, &process)) {
    return testing::AssertionFailure()
           << "cannot start print_arguments.exe: error " << GetLastError();
  }
  ScopedHandle process_handle(process.hProcess);
  ScopedHandle thread_handle(process.hThread);
  // Only the child holds the write end now, so reading ends when it exits.
  write_end.Close();

  std::string output;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(read_end.get(), buffer, sizeof(buffer), &read, nullptr) &&
         read > 0) {
    output.append(buffer, read);
  }
  DWORD exit_code = 1;
  if (WaitForSingleObject(process_handle.get(), 30000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process_handle.get(), &exit_code) || exit_code != 0) {
    return testing::AssertionFailure()
           << "print_arguments.exe failed (exit code " << exit_code << ")";
  }
  return ParseOutput(output, arguments);
}

TEST(GetCommandLineArgumentsTest, SplitsTheRealCommandLine) {
  for (const command_line_cases::Case& c : command_line_cases::Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments;
    ASSERT_TRUE(RunWithCommandLine(c.command_line, &arguments));
    EXPECT_EQ(arguments, c.arguments);
  }
}

}  // namespace
