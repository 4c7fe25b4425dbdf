// Whole sessions of the program, in-process: wWinMain on the Win32 and
// engine stand-ins, with the default scenario beside the test executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/engine/engine_control.h"
#include "platform/win32/win32_control.h"

namespace {

namespace fs = std::filesystem;

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    win32_standin::Reset();
    engine_standin::ResetControls();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directories.
    scratch_ = fs::temp_directory_path() /
               ("tavrin_session_" + std::to_string(::getpid()));
    fs::create_directories(scratch_ / "user-data");
    // overwrite_existing lets a directory left by an earlier process with the same id be reused
    // without an error.
    fs::copy_file(fs::path(APP_SHELL_SOURCE_DIR) / "nimbus-services.json",
                  scratch_ / "nimbus-services.json",
                  fs::copy_options::overwrite_existing);
    // Saved so TearDown can go back; it must go back before remove_all, since the scratch
    // directory is still the current one until then.
    previous_directory_ = fs::current_path();
    fs::current_path(scratch_);
    ::setenv("XDG_DATA_HOME", (scratch_ / "user-data").c_str(), 1);
    ::setenv("VIREO_TRANSCRIPT", "1", 1);
  }
  void TearDown() override {
    fs::current_path(previous_directory_);
    std::error_code ignored;
    // A failed removal is ignored rather than failing the test that has already run.
    fs::remove_all(scratch_, ignored);
    win32_standin::Reset();
    engine_standin::ResetControls();
  }

  static int RunProgram() {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr,
                    SW_SHOWDEFAULT);
  }

  fs::path scratch_;
  fs::path previous_directory_;
};

// Positions of the lines in `text` holding each of `needles`, in order;
// fails when one is missing or out of order.
void ExpectLinesInOrder(const std::string& text,
                        const std::vector<std::string>& needles) {
  // from moves past each match, so each needle must appear after the one before; an ASSERT inside
  // this void helper returns only from the helper.
  std::size_t from = 0;
  for (const std::string& needle : needles) {
    const std::size_t at = text.find(needle, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << needle;
    from = at + needle.size();
  }
}

// Traces a full run: the window made with the identity's title, the arguments after the program
// path, registrars in alphabetical order, the window shown only after the first frame, and the
// script closing the window.
TEST_F(SessionTest, DefaultScenarioRunsToTheEndAndExitsZero) {
  win32_standin::SetCommandLine(L"tavrin_app.exe --verbose \"two words\"");
  testing::internal::CaptureStdout();
  const int exit_code = RunProgram();
  const std::string transcript = testing::internal::GetCapturedStdout();
  EXPECT_EQ(exit_code, 0);

  const engine_standin::ScriptResults results =
      engine_standin::LatestScriptResults();
  EXPECT_EQ(results.steps_run, results.steps_total);
  EXPECT_TRUE(results.failed_expectations.empty());
  EXPECT_TRUE(results.close_posted);

  ExpectLinesInOrder(
      transcript,
      {"[win32] window \"tavrin_app\" created", "client size 1272 x 693",
       "arguments [\"--verbose\", \"two words\"]",
       "registrar handed out for FileSelectorWindows",
       "registrar handed out for NimbusCorePluginCApi",
       "registrar handed out for WindowManagerPlugin",
       "[engine] frame 1 drawn", "[win32] window \"tavrin_app\" shown",
       "[host] <- NimbusCoreHostApi.initializeApp",
       "[host] -> NimbusCoreHostApi.initializeApp",
       "CoreInitializeResponse{name: \"__NIMAPP_DEFAULT\"",
       "[script] close", "[win32] PostQuitMessage(0)"});
  // One CoInitializeEx and one CoUninitialize, the second reached only after the message loop has
  // ended.
  EXPECT_EQ(win32_standin::ComInitializeCount(), 1);
  EXPECT_EQ(win32_standin::ComUninitializeCount(), 1);
}

// In each console state, a view controller that cannot be made makes Create fail and wWinMain
// return 1; only under a debugger without a parent console is a console allocated.
TEST_F(SessionTest, ExitCodeOneWhenTheViewCannotBeMade) {
  struct Case {
    const char* name;
    bool parent_console;
    bool debugger;
    int alloc_console_calls;
  } cases[] = {
      {"started from a console", true, false, 0},
      {"under a debugger", false, true, 1},
      {"neither", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, since SetUp ran once for all three.
    win32_standin::Reset();
    win32_standin::SetConsoleState({.parent_console = c.parent_console,
                                    .debugger_present = c.debugger});
    engine_standin::FailNextViewControllerCreate();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to create view controller.\n");
    EXPECT_EQ(win32_standin::GetConsoleCounters().alloc_console_calls,
              c.alloc_console_calls);
    // Left at once: no message loop, COM not left.
    EXPECT_EQ(win32_standin::ComUninitializeCount(), 0);
  }
}

// A --scenario file that cannot be read makes making the view controller fail: stderr names the
// file and carries the same failure line, and the exit code is 1.
TEST_F(SessionTest, UnreadableScenarioIsOneLineAndExitCodeOne) {
  win32_standin::SetCommandLine(L"app.exe --scenario=does-not-exist.txt");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunProgram(), 1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("does-not-exist.txt"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Failed to create view controller.\n"),
            std::string::npos);
}

}  // namespace
