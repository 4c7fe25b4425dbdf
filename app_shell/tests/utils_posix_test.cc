#include "app_shell/utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_shell/tests/command_line_cases.h"
#include "platform/win32/win32_control.h"

namespace {

class UtilsTest : public testing::Test {
 protected:
  void SetUp() override { win32_standin::Reset(); }
  void TearDown() override { win32_standin::Reset(); }
};

TEST_F(UtilsTest, CommandLineBecomesTheArgumentsAfterTheProgramPath) {
  for (const command_line_cases::Case& c : command_line_cases::Cases()) {
    SCOPED_TRACE(c.name);
    win32_standin::SetCommandLine(c.command_line);
    EXPECT_EQ(GetCommandLineArguments(), c.arguments);
    EXPECT_EQ(win32_standin::OpenArgumentArrays(), 0);  // freed
  }
}

// With a console allocated, standard output (fd 1) and then standard error (fd 2) are reopened on
// it, and no descriptor is duplicated.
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

// When reopening fails, both descriptors are set by duplication instead, fd 2 from fd 1, so
// standard error goes where standard output goes.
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

// When allocation fails there is no console and no stream is reopened.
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
