#include "app_shell/utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_control.h"

namespace {

class UtilsTest : public testing::Test {
 protected:
  void SetUp() override { win32_standin::Reset(); }
  void TearDown() override { win32_standin::Reset(); }
};

TEST_F(UtilsTest, CommandLineBecomesTheArgumentsAfterTheProgramPath) {
  struct Case {
    std::wstring command_line;
    std::vector<std::string> arguments;
  } cases[] = {
      {L"app.exe a \"b c\"", {"a", "b c"}},
      {L"\"C:\\Program Files\\app.exe\"", {}},
      {L"app.exe \"\" x", {"", "x"}},
      {L"app.exe caf\u00e9 \u20ac", {"caf\xc3\xa9", "\xe2\x82\xac"}},
      // An unpaired surrogate keeps its place as an empty argument.
      {std::wstring(L"app.exe a ") + wchar_t(0xD800) + L" z", {"a", "", "z"}},
  };
  for (const Case& c : cases) {
    win32_standin::SetCommandLine(c.command_line);
    EXPECT_EQ(GetCommandLineArguments(), c.arguments);
    EXPECT_EQ(win32_standin::OpenArgumentArrays(), 0);  // freed
  }
}

TEST_F(UtilsTest, Utf8FromUtf16) {
  const wchar_t unpaired_low[] = {L'x', wchar_t(0xDC00), 0};
  const wchar_t pair[] = {wchar_t(0xD83D), wchar_t(0xDE00), 0};  // U+1F600
  EXPECT_EQ(Utf8FromUtf16(nullptr), "");
  EXPECT_EQ(Utf8FromUtf16(L""), "");
  EXPECT_EQ(Utf8FromUtf16(L"plain"), "plain");
  EXPECT_EQ(Utf8FromUtf16(pair), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8FromUtf16(unpaired_low), "");
}

TEST_F(UtilsTest, NewConsoleTakesBothStandardStreams) {
  win32_standin::SetConsoleState({.parent_console = false,
                                  .debugger_present = true,
                                  .alloc_console_succeeds = true,
                                  .console_reopen_fails = false});
  CreateAndAttachConsole();
  EXPECT_TRUE(win32_standin::HasConsole());
  const auto reopens = win32_standin::ConsoleStreamReopens();
  ASSERT_EQ(reopens.size(), 2u);
  EXPECT_EQ(reopens[0].fd, 1);
  EXPECT_EQ(reopens[1].fd, 2);
  EXPECT_TRUE(win32_standin::RecordedDescriptorDuplications().empty());
}

TEST_F(UtilsTest, FailedReopenDuplicatesStandardOutput) {
  win32_standin::SetConsoleState({.parent_console = false,
                                  .debugger_present = true,
                                  .alloc_console_succeeds = true,
                                  .console_reopen_fails = true});
  CreateAndAttachConsole();
  const auto duplications = win32_standin::RecordedDescriptorDuplications();
  ASSERT_EQ(duplications.size(), 2u);
  EXPECT_EQ(duplications[0].target_fd, 1);
  EXPECT_EQ(duplications[1].target_fd, 2);
  EXPECT_EQ(duplications[1].source_fd, 1);
}

TEST_F(UtilsTest, NoConsoleWhenOneCannotBeAllocated) {
  win32_standin::SetConsoleState({.parent_console = false,
                                  .debugger_present = true,
                                  .alloc_console_succeeds = false,
                                  .console_reopen_fails = false});
  CreateAndAttachConsole();
  EXPECT_FALSE(win32_standin::HasConsole());
  EXPECT_TRUE(win32_standin::ConsoleStreamReopens().empty());
}

}  // namespace
