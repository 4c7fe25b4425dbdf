/*
 * Runs one engine session to completion on the calling thread and reports how it ended. The engine
 * is made from the arguments and handed to the caller's registration, then to a view controller
 * whose view is reparented into a top-level window. The Win32 message loop then runs until that
 * window is destroyed and WM_DESTROY posts the quit message. A Watchdog thread closes the window
 * if the limit passes first. The script results are read only after the controller has been
 * destroyed.
 */
#include "platform/plugins/scenario_session.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace plugin_session {

namespace {

constexpr wchar_t kWindowClass[] = L"VIREO_SCENARIO_SESSION";

// Only WM_DESTROY is handled here, and it ends the session's message loop; WM_CLOSE falls to
// DefWindowProcW, which destroys the window and so leads to WM_DESTROY.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

// Closes `window` once `limit` has passed, unless stopped first.
class Watchdog {
 public:
  Watchdog(HWND window, std::chrono::milliseconds limit)
      : thread_([this, window, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate makes spurious wake-ups harmless: wait_for returns false only when the
          // limit ran out with stopped_ still false, and only then is WM_CLOSE posted.
          if (!stopped_cv_.wait_for(lock, limit, [this] { return stopped_; })) {
            fired_ = true;
            PostMessageW(window, WM_CLOSE, 0, 0);
          }
        }) {}
  ~Watchdog() { Stop(); }

  // Returns whether it closed the window.
  bool Stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopped_ = true;
    }
    stopped_cv_.notify_all();
    // Called twice per session, once explicitly and once by the destructor; the second call finds
    // the thread no longer joinable and just returns fired_.
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;  // guarded by mutex_
  bool fired_ = false;    // guarded by mutex_ until the thread ends
  std::thread thread_;
};

}  // namespace

SessionOutcome RunScenarioSession(
    const std::vector<std::string>& arguments,
    const std::function<void(VireoDesktopEngineRef)>& register_plugins,
    std::chrono::milliseconds limit) {
  SessionOutcome outcome;
  std::vector<const char*> argv;
  // argv points into the caller's strings, which live for the whole call.
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  VireoDesktopEngineProperties properties{};
  properties.assets_path = L"";
  properties.icu_data_path = L"";
  properties.aot_library_path = L"";
  properties.entrypoint = "";
  properties.entrypoint_argc = static_cast<std::int32_t>(argv.size());
  properties.entrypoint_argv = argv.empty() ? nullptr : argv.data();
  VireoDesktopEngineRef engine = VireoDesktopEngineCreate(&properties);
  // No engine: started stays false and there is nothing to tear down.
  if (engine == nullptr) return outcome;
  register_plugins(engine);
  // The controller owns the engine from here on.
  VireoDesktopViewControllerRef controller =
      VireoDesktopViewControllerCreate(640, 400, engine);
  if (controller == nullptr) {
    std::fprintf(stderr, "The engine's view could not be made.\n");
    return outcome;
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);  // fails harmlessly when already there
  const HWND window = CreateWindowExW(
      0, kWindowClass, L"scenario session", WS_OVERLAPPEDWINDOW, 0, 0, 680, 460,
      nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "The session's window could not be made.\n");
    // Destroying the controller also disposes of the engine it owns; started stays false.
    VireoDesktopViewControllerDestroy(controller);
    return outcome;
  }
  outcome.started = true;
  SetParent(
      VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller)),
      window);
  VireoDesktopViewControllerForceRedraw(controller);
  {
    Watchdog watchdog(window, limit);
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Stopping here wakes and joins the watchdog thread, so timed_out is true only when it posted
    // WM_CLOSE.
    outcome.timed_out = watchdog.Stop();
  }
  VireoDesktopViewControllerDestroy(controller);
  outcome.results = engine_standin::LatestScriptResults();
  return outcome;
}

}  // namespace plugin_session
