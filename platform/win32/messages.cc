// The message queue: posted and sent messages, the quit flag, WM_PAINT for
// invalidated windows, and the message loop functions.

#include <chrono>
#include <string>

#include "platform/win32/standin_internal.h"
#include "platform/win32/window_state.h"

namespace win32_standin::internal {
namespace {

DWORD TickCount() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start)
          .count());
}

// The thread-message filter value of GetMessageW / PeekMessageW.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(-1);

// REQUIRES: mutex held.
bool Matches(WindowState& state, HWND target, UINT message, HWND filter,
             UINT filter_min, UINT filter_max) {
  if ((filter_min != 0 || filter_max != 0) &&
      (message < filter_min || message > filter_max)) {
    return false;
  }
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return target == nullptr;
  return target != nullptr && IsSelfOrDescendant(state, target, filter);
}

// Runs, on the window thread, the messages other threads sent to its
// windows; those for windows that are gone finish with 0.
// REQUIRES: `lock` holds the mutex; it is released around each procedure.
void RunCrossThreadSends(std::unique_lock<std::mutex>& lock) {
  WindowState& state = Windows();
  auto me = std::this_thread::get_id();
  for (;;) {
    std::shared_ptr<CrossThreadSend> send;
    for (auto it = state.sent.begin(); it != state.sent.end(); ++it) {
      Window* w = FindLive(state, (*it)->window);
      if (w == nullptr || w->thread == me) {
        send = *it;
        state.sent.erase(it);
        break;
      }
    }
    if (send == nullptr) return;
    LRESULT result = 0;
    if (FindLive(state, send->window) != nullptr) {
      lock.unlock();
      result = Deliver(send->window, send->message, send->wparam, send->lparam);
      lock.lock();
    }
    send->result = result;
    send->done = true;
    state.changed.notify_all();
  }
}

MSG MakeMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = TickCount();
  return msg;
}

// Takes the next message the filter lets through: a posted one, else
// WM_QUIT when the quit flag is set, else WM_PAINT for an invalidated
// visible window (which stays invalid until painted). Returns false when
// there is none.
// REQUIRES: `lock` holds the mutex.
bool NextMessage(std::unique_lock<std::mutex>& lock, MSG* msg, HWND filter,
                 UINT filter_min, UINT filter_max, bool remove) {
  WindowState& state = Windows();
  RunCrossThreadSends(lock);
  for (auto it = state.posted.begin(); it != state.posted.end(); ++it) {
    if (it->message == WM_QUIT ||
        Matches(state, it->hwnd, it->message, filter, filter_min, filter_max)) {
      *msg = *it;
      if (remove) state.posted.erase(it);
      return true;
    }
  }
  if (state.quit_code) {
    // Windows hands out WM_QUIT whatever the filter.
    *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(*state.quit_code),
                       0);
    if (remove) state.quit_code.reset();
    return true;
  }
  for (auto& [id, w] : state.windows) {
    if (w.needs_paint && !w.destroyed && VisibleOnScreen(state, w) &&
        Matches(state, w.handle, WM_PAINT, filter, filter_min, filter_max)) {
      *msg = MakeMessage(w.handle, WM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

}  // namespace

WindowState& Windows() {
  // Never destroyed: windows may be touched during static destruction.
  static auto* state = new WindowState;
  return *state;
}

Window* FindAny(WindowState& state, HWND window) {
  auto it = state.windows.find(reinterpret_cast<std::uintptr_t>(window));
  return it == state.windows.end() ? nullptr : &it->second;
}

Window* FindLive(WindowState& state, HWND window) {
  Window* w = FindAny(state, window);
  return w != nullptr && !w->destroyed ? w : nullptr;
}

Window* FindLiveOrFail(WindowState& state, HWND window) {
  Window* w = FindLive(state, window);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

LRESULT Deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC procedure;
  std::string trace;
  {
    WindowState& state = Windows();
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLive(state, window);
    if (w == nullptr) return 0;
    procedure = w->procedure;
    if (message == WM_CLOSE && w->parent == nullptr) {
      trace = "WM_CLOSE to window " + DisplayName(*w);
    }
  }
  if (!trace.empty()) Transcript(trace);
  if (procedure == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return procedure(window, message, wparam, lparam);
}

}  // namespace win32_standin::internal

namespace win32_standin {

std::vector<MSG> QueuedMessages() {
  internal::WindowState& state = internal::Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::vector<MSG> messages(state.posted.begin(), state.posted.end());
  if (state.quit_code) {
    messages.push_back(internal::MakeMessage(
        nullptr, WM_QUIT, static_cast<WPARAM>(*state.quit_code), 0));
  }
  return messages;
}

int PostQuitMessageCount() {
  internal::WindowState& state = internal::Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.quit_posts;
}

int PumpMessages() {
  internal::WindowState& state = internal::Windows();
  int dispatched = 0;
  for (;;) {
    MSG msg;
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      internal::RunCrossThreadSends(lock);
      if (state.posted.empty() || state.posted.front().message == WM_QUIT) {
        return dispatched;
      }
      msg = state.posted.front();
      state.posted.pop_front();
    }
    DispatchMessageW(&msg);
    ++dispatched;
  }
}

}  // namespace win32_standin

using win32_standin::internal::Windows;
using win32_standin::internal::WindowState;

extern "C" void WINAPI PostQuitMessage(int exit_code) {
  {
    WindowState& state = Windows();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.quit_code = exit_code;
    ++state.quit_posts;
    state.changed.notify_all();
  }
  win32_standin::internal::Transcript("PostQuitMessage(" +
                                      std::to_string(exit_code) + ")");
}

extern "C" BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filter_min,
                                   UINT filter_max) {
  WindowState& state = Windows();
  std::unique_lock<std::mutex> lock(state.mutex);
  MSG next;
  while (!win32_standin::internal::NextMessage(lock, &next, window, filter_min,
                                               filter_max, true)) {
    state.changed.wait(lock);
  }
  if (msg != nullptr) *msg = next;
  return next.message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filter_min,
                                    UINT filter_max, UINT remove) {
  WindowState& state = Windows();
  std::unique_lock<std::mutex> lock(state.mutex);
  MSG next;
  if (!win32_standin::internal::NextMessage(lock, &next, window, filter_min,
                                            filter_max,
                                            (remove & PM_REMOVE) != 0)) {
    return FALSE;
  }
  if (msg != nullptr) *msg = next;
  return TRUE;
}

// There is no keyboard input, so there is nothing to translate.
extern "C" BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // Thread messages have no procedure; messages for windows that are gone
  // are dropped.
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return win32_standin::internal::Deliver(msg->hwnd, msg->message, msg->wParam,
                                          msg->lParam);
}

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (window != nullptr &&
      win32_standin::internal::FindLive(state, window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state.posted.push_back(
      win32_standin::internal::MakeMessage(window, message, wparam, lparam));
  state.changed.notify_all();
  return TRUE;
}

extern "C" LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wparam,
                                       LPARAM lparam) {
  WindowState& state = Windows();
  std::unique_lock<std::mutex> lock(state.mutex);
  auto* w = win32_standin::internal::FindLive(state, window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread == std::this_thread::get_id()) {
    lock.unlock();
    return win32_standin::internal::Deliver(window, message, wparam, lparam);
  }
  // Another thread's window: its thread runs the procedure when it next
  // looks at its queue, and this thread waits for the result.
  auto send = std::make_shared<win32_standin::internal::CrossThreadSend>();
  send->window = window;
  send->message = message;
  send->wparam = wparam;
  send->lparam = lparam;
  state.sent.push_back(send);
  state.changed.notify_all();
  state.changed.wait(lock, [&] {
    return send->done ||
           win32_standin::internal::FindLive(state, window) == nullptr;
  });
  return send->result;
}
