// The script side playing scenarios through a real message loop, and what
// engine creation does with scenarios that cannot be played.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/scenario_loader.h"
#include "platform/win32/win32_control.h"

namespace {

namespace fs = std::filesystem;

class ScriptPlayback : public testing::Test {
 protected:
  void SetUp() override {
    win32_standin::Reset();
    engine_standin::ResetControls();
    dir_ = fs::temp_directory_path() /
           ("engine_script_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::current_path(initial_dir_);
    fs::remove_all(dir_);
  }

  std::string WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static VireoDesktopEngineRef Create(const std::vector<std::string>& arguments,
                                      const std::wstring& assets = L"") {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(argument.c_str());
    VireoDesktopEngineProperties properties{};
    properties.assets_path = assets.c_str();
    properties.icu_data_path = L"";
    properties.aot_library_path = L"";
    properties.entrypoint = "";
    properties.entrypoint_argc = static_cast<int32_t>(argv.size());
    properties.entrypoint_argv = argv.empty() ? nullptr : argv.data();
    return VireoDesktopEngineCreate(&properties);
  }

  const fs::path initial_dir_ = fs::current_path();
  fs::path dir_;
};

// --- Channel handlers playing the host's part.

void Echo(VireoDesktopMessengerRef messenger,
          const VireoDesktopMessengerMessage* message, void*) {
  VireoDesktopMessengerSendResponse(messenger, message->response_handle,
                                    message->message, message->message_size);
}

void Garbage(VireoDesktopMessengerRef messenger,
             const VireoDesktopMessengerMessage* message, void*) {
  const std::uint8_t unknown_type = 0x0f;
  VireoDesktopMessengerSendResponse(messenger, message->response_handle,
                                    &unknown_type, 1);
}

// Answers from another thread, after the callback has returned.
struct LateAnswerer {
  std::thread thread;
};
void AnswerLate(VireoDesktopMessengerRef messenger,
                const VireoDesktopMessengerMessage* message, void* data) {
  std::vector<std::uint8_t> bytes(message->message,
                                  message->message + message->message_size);
  const VireoDesktopMessageResponseHandle* handle = message->response_handle;
  static_cast<LateAnswerer*>(data)->thread =
      std::thread([messenger, handle, bytes] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        VireoDesktopMessengerSendResponse(messenger, handle, bytes.data(),
                                          bytes.size());
      });
}

LRESULT CALLBACK TopLevelProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

std::vector<std::string> LinesWithPrefix(const std::string& text,
                                         const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST_F(ScriptPlayback, PlaysThroughTheLoopAndClosesTheWindow) {
  const std::string scenario = WriteFile(dir_ / "s.txt", R"(
call echo [1, "two", 3.5]
expect reply [1, "two", 3.5]
call late {"k": i64[7]}
expect reply {"k": i64[7]}
call garbage null
call missing 1
expect unhandled
call echo 5
expect reply 6  # fails on purpose
close
)");
  setenv("VIREO_TRANSCRIPT", "1", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  VireoDesktopEngineRef engine = Create({"--scenario=" + scenario, "--other"});
  unsetenv("VIREO_TRANSCRIPT");
  ASSERT_NE(engine, nullptr);
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  LateAnswerer late;
  VireoDesktopMessengerSetCallback(messenger, "echo", &Echo, nullptr);
  VireoDesktopMessengerSetCallback(messenger, "garbage", &Garbage, nullptr);
  VireoDesktopMessengerSetCallback(messenger, "late", &AnswerLate, &late);
  VireoDesktopViewControllerRef controller =
      VireoDesktopViewControllerCreate(320, 200, engine);
  ASSERT_NE(controller, nullptr);

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &TopLevelProc;
  window_class.lpszClassName = L"SCRIPT_TEST_TOP";
  RegisterClassW(&window_class);
  const HWND top =
      CreateWindowExW(0, L"SCRIPT_TEST_TOP", L"top", WS_OVERLAPPEDWINDOW, 0, 0,
                      400, 300, nullptr, nullptr, nullptr, nullptr);
  SetParent(
      VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller)),
      top);

  // Nothing plays before the first frame is drawn.
  EXPECT_EQ(engine_standin::LatestScriptResults().steps_run, 0u);
  VireoDesktopViewControllerForceRedraw(controller);

  // A scenario that never closes must not hang the test.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done_cv.wait_for(lock, std::chrono::seconds(10),
                          [&] { return done; })) {
      PostMessageW(top, WM_CLOSE, 0, 0);
    }
  });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  done_cv.notify_all();
  watchdog.join();
  if (late.thread.joinable()) late.thread.join();

  VireoDesktopViewControllerDestroy(controller);  // its window is gone already
  const std::string transcript = testing::internal::GetCapturedStdout();
  const std::string errors = testing::internal::GetCapturedStderr();

  const engine_standin::ScriptResults results =
      engine_standin::LatestScriptResults();
  EXPECT_EQ(results.scenario_path, scenario);
  EXPECT_EQ(results.steps_total, 6u);
  EXPECT_EQ(results.steps_run, 6u);
  EXPECT_TRUE(results.close_posted);
  std::vector<std::string> replies;
  for (const auto& exchange : results.exchanges)
    replies.push_back(exchange.reply);
  EXPECT_EQ(replies, (std::vector<std::string>{
                         "[1, \"two\", 3.5]", "{\"k\": i64[7]}",
                         "(undecodable: unknown type code 15 at byte 0)",
                         "(no handler)", "5"}));
  ASSERT_EQ(results.failed_expectations.size(), 2u);
  EXPECT_EQ(results.failed_expectations[0],
            "expectation failed (" + scenario +
                ":6): garbage: the reply does not decode: unknown type code "
                "15 at byte 0");
  EXPECT_EQ(
      results.failed_expectations[1],
      "expectation failed (" + scenario + ":9): echo: expected reply 6, got 5");
  EXPECT_EQ(LinesWithPrefix(errors, "[script] ").size(), 2u);

  const auto script_lines = LinesWithPrefix(transcript, "[script] ");
  EXPECT_EQ(script_lines.front(),
            "[script] playing " + scenario + " (6 steps)");
  EXPECT_EQ(script_lines[1], "[script] -> echo [1, \"two\", 3.5]");
  EXPECT_EQ(script_lines[2], "[script] <- echo [1, \"two\", 3.5]");
  EXPECT_EQ(script_lines.back(),
            "[script] scenario finished: 6 steps, 2 failed expectations");
  EXPECT_EQ(
      LinesWithPrefix(transcript, "[engine] "),
      (std::vector<std::string>{
          "[engine] engine created: assets (none), scenario " + scenario +
              ", arguments [\"--scenario=" + scenario + "\", \"--other\"]",
          "[engine] view created (320 x 200 physical pixels)",
          "[engine] frame 1 drawn",
          "[engine] engine shut down (0 registrars destroyed)"}));
}

TEST_F(ScriptPlayback, UnplayableScenarioFailsCreationWithOneLine) {
  const std::string bad = WriteFile(dir_ / "bad.txt", "call ch\n");
  const std::string big =
      WriteFile(dir_ / "big.txt",
                std::string(engine_standin::kMaxScenarioBytes + 1, '#'));
  const std::string absent = (dir_ / "absent.txt").string();
  fs::current_path(dir_);
  struct Case {
    std::vector<std::string> arguments;
    std::wstring assets;
    std::string line;  // the one stderr line, up to where it varies
  };
  const Case cases[] = {
      {{"--scenario=" + absent},
       L"",
       "Engine stand-in: cannot read scenario " + absent + ": no such file\n"},
      {{"--scenario=" + bad},
       L"",
       "Engine stand-in: scenario " + bad +
           ":1:8: missing value after the channel\n"},
      {{"--scenario=" + big},
       L"",
       "Engine stand-in: cannot read scenario " + big +
           ": larger than 1048576 bytes\n"},
      {{"--scenario=" + dir_.string()},
       L"",
       "Engine stand-in: cannot read scenario " + dir_.string() +
           ": not a regular file\n"},
      {{"--scenario="},
       L"",
       "Engine stand-in: --scenario= needs a file path\n"},
      {{},
       L"nowhere\\assets",
       "Engine stand-in: cannot read scenario "
       "nowhere/assets/default_scenario.txt: the assets folder is neither "
       "beside the executable ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Create(c.arguments, c.assets), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.substr(0, c.line.size()), c.line);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  }

  // With scenarios switched off nothing is read, so nothing fails.
  engine_standin::SetScenariosEnabled(false);
  VireoDesktopEngineRef engine = Create({"--scenario=" + absent});
  EXPECT_NE(engine, nullptr);
  VireoDesktopEngineDestroy(engine);
}

TEST_F(ScriptPlayback, FindsTheDefaultScenarioAndHonoursTheArgument) {
  WriteFile(dir_ / "data" / "vireo_assets" / "default_scenario.txt",
            "call a 1\n");
  const std::string other =
      WriteFile(dir_ / "other.txt", "call b 2\ncall c 3\n");
  // The executable's folder has no data\vireo_assets: the current
  // directory's is used.
  fs::current_path(dir_);

  VireoDesktopEngineRef engine = Create({"--x"}, L"data\\vireo_assets");
  ASSERT_NE(engine, nullptr);
  auto results = engine_standin::LatestScriptResults();
  EXPECT_EQ(results.scenario_path, "data/vireo_assets/default_scenario.txt");
  EXPECT_EQ(results.steps_total, 1u);
  VireoDesktopEngineDestroy(engine);

  engine = Create({"--scenario=" + other}, L"data\\vireo_assets");
  ASSERT_NE(engine, nullptr);
  results = engine_standin::LatestScriptResults();
  EXPECT_EQ(results.scenario_path, other);
  EXPECT_EQ(results.steps_total, 2u);
  VireoDesktopEngineDestroy(engine);
}

}  // namespace
