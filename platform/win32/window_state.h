// The state behind the stand-in's windows and message queue, shared by
// windows.cc, window_geometry.cc, messages.cc, dwm.cc and control.cc.
//
// One mutex guards it all. It is never held while a window procedure runs:
// procedures call back into the stand-in, and other threads post messages
// meanwhile.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_control.h"

namespace win32_standin::internal {

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  WNDPROC procedure = nullptr;
  UINT style = 0;
};

struct Window {
  HWND handle = nullptr;
  std::wstring class_name;
  WNDPROC procedure = nullptr;
  std::wstring title;
  DWORD style = 0;  // Without WS_VISIBLE; `visible` holds that.
  DWORD ex_style = 0;
  RECT rect{};  // Outer rectangle in the parent's client coordinates.
  HWND parent = nullptr;
  bool visible = false;
  LONG_PTR user_data = 0;
  bool in_nccreate = false;
  bool destroying = false;  // DestroyWindow has begun.
  bool destroyed = false;   // WM_NCDESTROY has been delivered.
  bool needs_paint = false;
  std::thread::id thread;  // The thread that created it.
  std::vector<DwmAttributeCall> dwm_attributes;
};

// A message sent to a window from a thread other than its own, waiting for
// the window thread to take it.
struct CrossThreadSend {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  LRESULT result = 0;
  bool done = false;
};

struct WindowState {
  std::mutex mutex;
  // Signalled on every queue change and every finished cross-thread send.
  std::condition_variable changed;
  std::map<std::wstring, WindowClass> classes;  // Keyed by lower-case name.
  ATOM next_atom = 0xC000;
  std::map<std::uintptr_t, Window> windows;  // Keyed by handle: oldest first.
  std::uintptr_t next_handle = 0x20000;
  HWND focus = nullptr;
  HWND active = nullptr;
  std::deque<MSG> posted;
  std::optional<int> quit_code;
  int quit_posts = 0;
  std::deque<std::shared_ptr<CrossThreadSend>> sent;
};

WindowState& Windows();

// REQUIRES: Windows().mutex held. The window unless it is unknown or
// destroyed (one being destroyed is still found).
Window* FindLive(WindowState& state, HWND window);
// REQUIRES: Windows().mutex held. FindLive, setting the thread's last error
// to ERROR_INVALID_WINDOW_HANDLE when there is no such live window, as the
// window functions do.
Window* FindLiveOrFail(WindowState& state, HWND window);
// REQUIRES: Windows().mutex held. Known windows, destroyed ones included.
Window* FindAny(WindowState& state, HWND window);

// Calls the window's procedure with the message on the calling thread.
// Returns 0 for a window that is not live. REQUIRES: mutex not held.
LRESULT Deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Geometry (window_geometry.cc). REQUIRES: mutex held.
bool HasFrame(const Window& window);
int ClientWidth(const Window& window);
int ClientHeight(const Window& window);
// The client area's top-left corner in the parent's client coordinates
// (screen coordinates for a top-level window).
POINT ClientOriginInParent(const Window& window);
POINT ClientOriginOnScreen(WindowState& state, const Window& window);
// Whether the window and all its ancestors are visible.
bool VisibleOnScreen(WindowState& state, const Window& window);
// Whether `window` is `ancestor` or lies inside it.
bool IsSelfOrDescendant(WindowState& state, HWND window, HWND ancestor);

// The window's title for the trace: its text, else its class.
std::string DisplayName(const Window& window);

}  // namespace win32_standin::internal
