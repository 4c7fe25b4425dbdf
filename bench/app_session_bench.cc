// Whole host sessions, in-process: wWinMain on the Win32 and engine
// stand-ins, from start to the first frame (a scenario that closes the
// window as soon as the first frame has been drawn) and to the end of the
// default scenario. The floor is a minimal program: one stand-in window and
// its message loop, closed at once. Each session starts from an empty app
// registry, as a new process does. Whole-process time and peak memory are
// measured from outside against bench/floor/minimal_window_app.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nimbus_app/app_registry.h"
#include "platform/engine/engine_control.h"
#include "platform/win32/win32_control.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder as the current directory, with the example configuration
// file, the per-user data inside it, and a close-only scenario.
class SessionSandbox {
 public:
  SessionSandbox() {
    root_ = fs::temp_directory_path() /
            ("tavrin_bench_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "user-data");
    fs::copy_file(fs::path(PROJECT_SOURCE_DIR) / "app_shell" /
                      "nimbus-services.json",
                  root_ / "nimbus-services.json",
                  fs::copy_options::overwrite_existing);
    std::ofstream(root_ / "close_only.txt") << "close\n";
    fs::current_path(root_);
    ::setenv("XDG_DATA_HOME", (root_ / "user-data").c_str(), 1);
    ::unsetenv("VIREO_TRANSCRIPT");
  }
  ~SessionSandbox() {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

SessionSandbox& Sandbox() {
  static SessionSandbox* sandbox = new SessionSandbox();
  return *sandbox;
}

int RunSession(const std::string& scenario) {
  win32_standin::Reset();
  engine_standin::ResetControls();
  std::wstring command_line = L"tavrin_app.exe --scenario=";
  command_line.append(scenario.begin(), scenario.end());
  win32_standin::SetCommandLine(command_line);
  const int exit_code =
      wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT);
  nimbus::DestroyAllApps();
  return exit_code;
}

void BM_SessionStartToFirstFrame(benchmark::State& state) {
  const std::string scenario = (Sandbox().root() / "close_only.txt").string();
  for (auto _ : state) {
    if (RunSession(scenario) != 0) state.SkipWithError("session failed");
  }
}

void BM_SessionDefaultScenarioToExit(benchmark::State& state) {
  const std::string scenario =
      PROJECT_SOURCE_DIR "/platform/engine/assets/default_scenario.txt";
  Sandbox();
  for (auto _ : state) {
    if (RunSession(scenario) != 0) state.SkipWithError("session failed");
  }
}

LRESULT CALLBACK FloorWindowProc(HWND window, UINT message, WPARAM wparam,
                                 LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The floor: register a class, create a window, close it through the loop.
void BM_FloorMinimalWindowLoop(benchmark::State& state) {
  for (auto _ : state) {
    win32_standin::Reset();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = FloorWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FLOOR";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"FLOOR", L"floor", WS_OVERLAPPEDWINDOW,
                                  10, 10, 1280, 720, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    UnregisterClassW(L"FLOOR", window_class.hInstance);
  }
}

BENCHMARK(BM_FloorMinimalWindowLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionStartToFirstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionDefaultScenarioToExit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
