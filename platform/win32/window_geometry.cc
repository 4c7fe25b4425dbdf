// Window geometry: outer and client rectangles, the fixed non-client frame
// of top-level windows, moving and resizing with WM_MOVE / WM_SIZE.

#include <algorithm>
#include <string>

#include "platform/win32/standin_internal.h"
#include "platform/win32/window_state.h"

namespace win32_standin::internal {

// Only a window with no parent and without WS_CHILD can have a frame; an overlapped window always
// has one, a popup only with WS_CAPTION or WS_THICKFRAME. A window that SetParent moved to the top
// level keeps its style bits, so one still carrying WS_CHILD stays frameless.
bool HasFrame(const Window& window) {
  if (window.parent != nullptr || (window.style & WS_CHILD) != 0) return false;
  // Overlapped windows always get a caption on Windows; popups only when
  // they ask for one.
  return (window.style & WS_POPUP) == 0 ||
         (window.style & (WS_CAPTION | WS_THICKFRAME)) != 0;
}

// Outer width minus the two side frames, never negative: an 800-wide framed window has 800 - 4 - 4
// = 792, and a framed window narrower than 8 pixels reports 0.
int ClientWidth(const Window& window) {
  int width = window.rect.right - window.rect.left;
  if (HasFrame(window)) width -= kFrameLeft + kFrameRight;
  return std::max(width, 0);
}

// Outer height minus the top and bottom frames: a 600-high framed window gives 600 - 23 - 4 = 573,
// clamped at 0.
int ClientHeight(const Window& window) {
  int height = window.rect.bottom - window.rect.top;
  if (HasFrame(window)) height -= kFrameTop + kFrameBottom;
  return std::max(height, 0);
}

// Shifts the outer top-left by the left and top frame: a framed window at (100, 50) has its client
// origin at (104, 73). WM_MOVE reports this point.
POINT ClientOriginInParent(const Window& window) {
  POINT origin{window.rect.left, window.rect.top};
  if (HasFrame(window)) {
    origin.x += kFrameLeft;
    origin.y += kFrameTop;
  }
  return origin;
}

// Adds each ancestor's client origin, recursing up the chain: a child at (10, 20) inside that
// framed window at (100, 50) lands at (114, 93) on screen. FindAny lets a parent that was already
// destroyed still contribute its position.
POINT ClientOriginOnScreen(WindowState& state, const Window& window) {
  POINT origin = ClientOriginInParent(window);
  if (Window* parent = FindAny(state, window.parent)) {
    POINT parent_origin = ClientOriginOnScreen(state, *parent);
    origin.x += parent_origin.x;
    origin.y += parent_origin.y;
  }
  return origin;
}

// A window counts as shown only if its own flag is set, it is not destroyed, and every ancestor
// passes the same test.
bool VisibleOnScreen(WindowState& state, const Window& window) {
  if (!window.visible || window.destroyed) return false;
  Window* parent = FindAny(state, window.parent);
  return parent == nullptr || VisibleOnScreen(state, *parent);
}

// Walks up the parent chain from `window`, counting `window` itself. SetParent uses this to refuse
// a new parent that would close a cycle.
bool IsSelfOrDescendant(WindowState& state, HWND window, HWND ancestor) {
  for (Window* w = FindAny(state, window); w != nullptr;
       w = FindAny(state, w->parent)) {
    if (w->handle == ancestor) return true;
  }
  return false;
}

// Takes the lock itself, so callers must not hold the mutex. The stored rectangle is
// parent-relative: a child's rectangle is shifted by its parent's client origin on screen, while a
// top-level rectangle is already in screen coordinates.
bool WindowScreenRect(HWND window, RECT* rect) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLive(state, window);
  if (w == nullptr) return false;
  *rect = w->rect;
  if (Window* parent = FindAny(state, w->parent)) {
    POINT origin = ClientOriginOnScreen(state, *parent);
    rect->left += origin.x;
    rect->right += origin.x;
    rect->top += origin.y;
    rect->bottom += origin.y;
  }
  return true;
}

}  // namespace win32_standin::internal

using win32_standin::internal::FindLive;
using win32_standin::internal::Window;
using win32_standin::internal::Windows;
using win32_standin::internal::WindowState;

// The client rectangle always starts at (0, 0). An unknown window is reported before a null output
// pointer.
extern "C" BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLive(state, window);
  if (w == nullptr || rect == nullptr) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE
                              : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = RECT{0, 0, win32_standin::internal::ClientWidth(*w),
               win32_standin::internal::ClientHeight(*w)};
  return TRUE;
}

extern "C" BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!win32_standin::internal::WindowScreenRect(window, rect)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// The insert-after handle is ignored. The rectangle is changed under the lock, and the messages
// are delivered only after the lock is released, because Deliver must not run with the mutex held.
extern "C" BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int width,
                                    int height, UINT flags) {
  WindowState& state = Windows();
  int client_width, client_height;
  POINT origin;
  bool moved, resized;
  // A top-level window's new size, as the transcript shows it: the window
  // as it ends up, not only as it was created.
  std::string resize_line;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLiveOrFail(state, window);
    if (w == nullptr) return FALSE;
    RECT& rect = w->rect;
    const RECT before = rect;
    // Moving keeps the size: {10, 10, 110, 60} moved to (20, 30) becomes {20, 30, 120, 80}.
    if ((flags & SWP_NOMOVE) == 0) {
      rect.right += x - rect.left;
      rect.bottom += y - rect.top;
      rect.left = x;
      rect.top = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
      // A negative width or height clamps to 0. With SWP_NOMOVE the new size is measured from the
      // current top-left.
      rect.right = rect.left + std::max(width, 0);
      rect.bottom = rect.top + std::max(height, 0);
    }
    // Both flags are compared against the rectangle from before the call, so WM_MOVE and WM_SIZE
    // are sent only for real changes.
    moved = rect.left != before.left || rect.top != before.top;
    resized = rect.right - rect.left != before.right - before.left ||
              rect.bottom - rect.top != before.bottom - before.top;
    // These flags change visibility without WM_SHOWWINDOW and without activation.
    if ((flags & SWP_SHOWWINDOW) != 0) w->visible = true;
    if ((flags & SWP_HIDEWINDOW) != 0) w->visible = false;
    client_width = win32_standin::internal::ClientWidth(*w);
    client_height = win32_standin::internal::ClientHeight(*w);
    // These values are captured under the lock, so the messages carry the geometry this call
    // produced even if another thread changes the window before delivery.
    origin = win32_standin::internal::ClientOriginInParent(*w);
    if (resized && w->parent == nullptr &&
        win32_standin::internal::TranscriptEnabled()) {
      resize_line =
          "window \"" + win32_standin::internal::Utf8ForDisplay(w->title) +
          "\" resized: outer size " + std::to_string(rect.right - rect.left) +
          " x " + std::to_string(rect.bottom - rect.top) + ", client size " +
          std::to_string(client_width) + " x " + std::to_string(client_height);
    }
  }
  if (!resize_line.empty()) win32_standin::internal::Transcript(resize_line);
  // The messages Windows' default handling of the position change sends,
  // only for what really changed: a window set to the rectangle it already
  // has hears nothing.
  if (moved) {
    win32_standin::internal::Deliver(window, WM_MOVE, 0,
                                     MAKELPARAM(origin.x, origin.y));
  }
  if (resized) {
    win32_standin::internal::Deliver(window, WM_SIZE, SIZE_RESTORED,
                                     MAKELPARAM(client_width, client_height));
  }
  return TRUE;
}

// Repainting is not simulated, so `repaint` changes nothing.
extern "C" BOOL WINAPI MoveWindow(HWND window, int x, int y, int width,
                                  int height, BOOL) {
  // Always both moves and resizes, because neither SWP_NOMOVE nor SWP_NOSIZE is passed.
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE);
}
