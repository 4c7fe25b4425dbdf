// Reset and window inspection for tests.

#include "platform/win32/debug_output.h"
#include "platform/win32/standin_internal.h"
#include "platform/win32/window_state.h"
#include "platform/win32/win32_control.h"

namespace win32_standin {

// Each internal reset takes its own lock, so Reset is not atomic as a whole; the pending debug
// output is taken and dropped, and SetLastError clears only the calling thread's last error.
void Reset() {
  internal::ResetWindows();
  internal::ResetMonitors();
  internal::ResetRegistry();
  internal::ResetModules();
  internal::ResetConsoleAndCom();
  internal::ResetCommandLine();
  TakeDebugOutput();
  SetLastError(ERROR_SUCCESS);
}

std::optional<WindowInfo> GetWindowInfo(HWND window) {
  internal::WindowState& state = internal::Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  internal::Window* w = internal::FindAny(state, window);
  // A handle that FindAny does not know yields nullopt.
  if (w == nullptr) return std::nullopt;
  WindowInfo info;
  info.class_name = w->class_name;
  info.title = w->title;
  // WS_VISIBLE comes from the visible flag, not from the stored style: a stored
  // WS_OVERLAPPEDWINDOW on a visible window reads as WS_OVERLAPPEDWINDOW | WS_VISIBLE.
  info.style = w->style | (w->visible ? WS_VISIBLE : 0);
  info.ex_style = w->ex_style;
  info.rect = w->rect;
  info.client_width = internal::ClientWidth(*w);
  info.client_height = internal::ClientHeight(*w);
  info.parent = w->parent;
  info.visible = w->visible;
  info.destroyed = w->destroyed;
  info.user_data = w->user_data;
  return info;
}

std::vector<HWND> LiveWindows() {
  internal::WindowState& state = internal::Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::vector<HWND> live;
  for (const auto& [id, w] : state.windows) {
    // Destroyed windows are skipped, and the order is the iteration order of state.windows.
    if (!w.destroyed) live.push_back(w.handle);
  }
  return live;
}

HWND ActiveWindow() {
  internal::WindowState& state = internal::Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Null after ResetWindows.
  return state.active;
}

namespace internal {

void ResetWindows() {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Handles and atoms keep counting up, so that a handle from before the
  // reset never names a new window.
  state.classes.clear();
  state.windows.clear();
  state.focus = nullptr;
  state.active = nullptr;
  state.posted.clear();
  state.quit_code.reset();
  state.quit_posts = 0;
  // Pending sends are marked done before the list is dropped, and notify_all wakes threads that
  // wait on changed, so they see their send finished.
  for (auto& send : state.sent) send->done = true;
  state.sent.clear();
  state.changed.notify_all();
}

}  // namespace internal
}  // namespace win32_standin
