// Whole sessions of the program, in-process: wWinMain on the Win32 and
// engine stand-ins, with the default scenario beside the test executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_file_store.h"
#include "nimbus_app/app_registry.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/bounded_wait.h"
#include "platform/win32/win32_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class SessionTest : public testing::Test {
 protected:
  void SetUp() override {
    win32_standin::Reset();
    engine_standin::ResetControls();
    scratch_ = fs::temp_directory_path() /
               ("tavrin_session_" + std::to_string(::getpid()));
    fs::create_directories(scratch_ / "user-data");
    fs::copy_file(fs::path(APP_SHELL_SOURCE_DIR) / "nimbus-services.json",
                  scratch_ / "nimbus-services.json",
                  fs::copy_options::overwrite_existing);
    previous_directory_ = fs::current_path();
    fs::current_path(scratch_);
    ::setenv("XDG_DATA_HOME", (scratch_ / "user-data").c_str(), 1);
    ::setenv("VIREO_TRANSCRIPT", "1", 1);
  }
  void TearDown() override {
    ::unsetenv("VIREO_RECORD");
    nimbus::DestroyAllApps();
    fs::current_path(previous_directory_);
    std::error_code ignored;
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
  std::size_t from = 0;
  for (const std::string& needle : needles) {
    const std::size_t at = text.find(needle, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << needle;
    from = at + needle.size();
  }
}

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
      {"[win32] window \"tavrin_app\" created", "outer size 1280 x 720",
       "client size 1272 x 693",
       "arguments [\"--verbose\", \"two words\"]",
       "registrar handed out for FileSelectorWindows",
       "registrar handed out for NimbusCorePluginCApi",
       "registrar handed out for WindowManagerPlugin",
       "[engine] frame 1 drawn", "[win32] window \"tavrin_app\" shown",
       "[host] <- NimbusCoreHostApi.initializeApp",
       "[host] -> NimbusCoreHostApi.initializeApp",
       "CoreInitializeResponse{name: \"__NIMAPP_DEFAULT\"",
       "[script] close", "[win32] PostQuitMessage(0)"});
  // 1280 x 720 is the window's outer size: neither the window nor the view
  // is resized after it is made.
  EXPECT_EQ(transcript.find(" resized"), std::string::npos) << transcript;
  EXPECT_EQ(win32_standin::ComInitializeCount(), 1);
  EXPECT_EQ(win32_standin::ComUninitializeCount(), 1);
}

// The transcript's lines of the script side, the host and the plugins.
std::vector<std::string> SessionLines(const std::string& transcript) {
  std::vector<std::string> lines;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    for (const char* prefix : {"[script] ", "[host] ", "[plugin] "}) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(SessionTest, RecordedDefaultSessionReplaysTheSame) {
  const fs::path recording = scratch_ / "recorded session.txt";
  ::setenv("VIREO_RECORD", recording.c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram(), 0);
  std::vector<std::string> recorded =
      SessionLines(testing::internal::GetCapturedStdout());
  ::unsetenv("VIREO_RECORD");
  EXPECT_TRUE(
      engine_standin::LatestScriptResults().failed_expectations.empty());

  // A new session: no apps, a fresh window and engine.
  nimbus::DestroyAllApps();
  win32_standin::Reset();
  engine_standin::ResetControls();
  win32_standin::SetCommandLine(L"tavrin_app.exe \"--scenario=" +
                                recording.wstring() + L"\"");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProgram(), 0);
  std::vector<std::string> replayed =
      SessionLines(testing::internal::GetCapturedStdout());
  const engine_standin::ScriptResults results =
      engine_standin::LatestScriptResults();
  EXPECT_EQ(results.scenario_path, recording.string());
  EXPECT_TRUE(results.failed_expectations.empty());
  EXPECT_EQ(results.steps_run, results.steps_total);
  EXPECT_TRUE(results.close_posted);

  // The same session, but for the scenario's name; the title event
  // included.
  ASSERT_FALSE(recorded.empty());
  ASSERT_FALSE(replayed.empty());
  const auto playing = [](std::vector<std::string>& lines) {
    for (std::string& line : lines) {
      if (line.rfind("[script] playing ", 0) == 0) {
        line = line.substr(0, 17) + "..." + line.substr(line.find(" ("));
      }
    }
  };
  playing(recorded);
  playing(replayed);
  EXPECT_EQ(replayed, recorded);
  EXPECT_NE(std::find(recorded.begin(), recorded.end(),
                      "[script] <= plugin_standin/WindowManagerPlugin "
                      "{\"event\": \"titleChanged\", \"title\": "
                      "\"tavrin_app\"}"),
            recorded.end());
}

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

TEST_F(SessionTest, UnreadableScenarioIsOneLineAndExitCodeOne) {
  win32_standin::SetCommandLine(L"app.exe --scenario=does-not-exist.txt");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunProgram(), 1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("does-not-exist.txt"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Failed to create view controller.\n"),
            std::string::npos);
}

// The program as it runs, in a process of its own: what it leaves behind
// once it has ended. Every app's heartbeat file holds today's date, also
// for an app created just before the window closed; run a few times, since
// losing the work at exit is a race. A run may cross midnight, so the date
// may be the one before the run or the one after it.
TEST_F(SessionTest, EveryAppsHeartbeatOutlivesTheProgramsEnd) {
  struct Case {
    const char* name;
    std::string arguments;
    std::vector<std::string> files;
  } cases[] = {
      {"the default scenario", "",
       {"heartbeats-reports", "heartbeats-__NIMAPP_DEFAULT"}},
      {"an app created, then closed at once",
       "'--scenario=" APP_SHELL_SOURCE_DIR "/tests/scenarios/quick_close.txt'",
       {"heartbeats-quick"}},
  };
  const nimbus::heartbeat::DateProviderImpl dates;
  for (const Case& c : cases) {
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
      const fs::path data = scratch_ / ("run-data-" + std::to_string(run));
      fs::remove_all(data);
      fs::create_directories(data);
      const std::string day_before = dates.Today();
      const std::string command =
          "XDG_DATA_HOME='" + data.string() + "' '" +
          TAVRIN_APP_PATH + "' " + c.arguments + " >/dev/null";
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
      const std::string day_after = dates.Today();
      for (const std::string& file : c.files) {
        std::ifstream in(data / "nimbus-heartbeat" / file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        nimbus::heartbeat::StoredHeartbeats stored;
        ASSERT_TRUE(nimbus::heartbeat::HeartbeatFileStore::Parse(
            reinterpret_cast<const unsigned char*>(bytes.data()),
            bytes.size(), &stored))
            << file << " is missing, empty or invalid";
        EXPECT_TRUE(stored.last_date == day_before ||
                    stored.last_date == day_after)
            << file << " holds " << stored.last_date << ", not " << day_before
            << " or " << day_after;
      }
    }
  }
}

// The program run with `argument`, its standard output in `output`; false
// (the program killed) when it has not ended within the tests' wait limit.
bool RunBounded(const std::string& argument, const fs::path& output,
                int* status) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = TAVRIN_APP_PATH;
  char* arguments[] = {program.data(), const_cast<char*>(argument.c_str()),
                       nullptr};
  pid_t child;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr,
                                  arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return false;
  }
  const bool ended = platform_testing::WaitUntil(
      [&] { return waitpid(child, status, WNOHANG) == child; });
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, status, 0);
  }
  return ended;
}

// A named pipe where an app's heartbeat file belongs: opening it for
// writing would wait for a reader that never comes. The program refuses it
// in one line and goes on; the other app's heartbeat is written.
TEST_F(SessionTest, NamedPipeAtAHeartbeatPathHoldsNothingUp) {
  const fs::path data = scratch_ / "run-data";
  const fs::path pipe = data / "nimbus-heartbeat" / "heartbeats-first";
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::unsetenv("VIREO_TRANSCRIPT");
  const fs::path output = scratch_ / "output.txt";
  int status = 0;
  const nimbus::heartbeat::DateProviderImpl dates;
  const std::string day_before = dates.Today();
  ASSERT_TRUE(RunBounded("--scenario=" APP_SHELL_SOURCE_DIR
                         "/tests/scenarios/two_apps_close.txt",
                         output, &status))
      << "the program was still running "
      << platform_testing::kWaitLimit.count() << " ms after it started";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream in(output);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{"ERROR: '" + pipe.string() +
                                            "' is not a regular file; "
                                            "heartbeats are not stored."});
  struct stat pipe_status;
  ASSERT_EQ(lstat(pipe.c_str(), &pipe_status), 0);
  EXPECT_TRUE(S_ISFIFO(pipe_status.st_mode));

  std::ifstream second(data / "nimbus-heartbeat" / "heartbeats-second",
                       std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(second)),
                          std::istreambuf_iterator<char>());
  nimbus::heartbeat::StoredHeartbeats stored;
  ASSERT_TRUE(nimbus::heartbeat::HeartbeatFileStore::Parse(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
      &stored))
      << "heartbeats-second is missing, empty or invalid";
  // Either side of a midnight the run may have crossed.
  EXPECT_TRUE(stored.last_date == day_before ||
              stored.last_date == dates.Today())
      << stored.last_date;
}

}  // namespace
