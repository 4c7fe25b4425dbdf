// Window classes and windows: creation and destruction with Windows'
// message order, the default procedure, window data, visibility and
// activation, parents, focus and painting.

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/window_state.h"

namespace win32_standin::internal {
namespace {

// Class names compare case-insensitively, as on Windows.
std::wstring ClassKey(const wchar_t* name) {
  // Lower-cases each character with towlower, so "MyClass" and "MYCLASS" map to the same key
  // "myclass".
  std::wstring key(name);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
  return key;
}

// REQUIRES: mutex held. `name` is a class name or an atom.
WindowClass* FindClass(WindowState& state, LPCWSTR name) {
  if (name == nullptr) return nullptr;
  // An atom has no key in the name-keyed map, so every class is scanned for a matching atom.
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [key, window_class] : state.classes) {
      if (window_class.atom == atom) return &window_class;
    }
    return nullptr;
  }
  auto it = state.classes.find(ClassKey(name));
  return it == state.classes.end() ? nullptr : &it->second;
}

// Where a top-level window goes when its creator lets the system choose.
constexpr int kDefaultX = 26;
constexpr int kDefaultY = 26;
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

// Says which show commands activate a top-level window. All other commands, such as
// SW_SHOWNOACTIVATE, change only visibility.
bool ActivatingShowCommand(int command) {
  switch (command) {
    case SW_SHOWNORMAL:
    case 2:  // SW_SHOWMINIMIZED
    case 3:  // SW_SHOWMAXIMIZED
    case SW_SHOW:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      return true;
    default:
      return false;
  }
}

// state.active is updated under the lock before any message goes out, so during WM_ACTIVATE it
// already names the new window. Activating the window that is already active sends nothing. The
// new window's WM_ACTIVATE reaches DefWindowProcW, which gives it the focus.
void Activate(HWND window) {
  HWND previous;
  {
    WindowState& state = Windows();
    std::lock_guard<std::mutex> lock(state.mutex);
    previous = state.active;
    if (previous == window) return;
    state.active = window;
  }
  if (previous != nullptr) {
    Deliver(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
            reinterpret_cast<LPARAM>(window));
  }
  Deliver(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0),
          reinterpret_cast<LPARAM>(previous));
}

// Ends a window that failed creation: WM_DESTROY (when WM_CREATE had its
// say) and WM_NCDESTROY, no trace.
void AbandonCreation(HWND window, bool send_destroy) {
  if (send_destroy) Deliver(window, WM_DESTROY, 0, 0);
  Deliver(window, WM_NCDESTROY, 0, 0);
  // The window stays in the map, marked destroyed, so its handle stays invalid and GetWindowInfo
  // still reports it.
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (Window* w = FindAny(state, window)) {
    w->destroying = true;
    w->destroyed = true;
  }
}

// REQUIRES: mutex held. The first live child not already being destroyed.
HWND FirstChildToDestroy(WindowState& state, HWND parent) {
  // Scans in handle order, so children are destroyed oldest first. Skipping windows whose
  // destruction has begun keeps a child from being entered a second time.
  for (auto& [id, w] : state.windows) {
    if (w.parent == parent && !w.destroying && !w.destroyed) return w.handle;
  }
  return nullptr;
}

// WM_DESTROY to the window, then its children's whole destruction, then
// WM_NCDESTROY: the order Windows uses.
void DestroyTree(HWND window) {
  WindowState& state = Windows();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLive(state, window);
    // Setting `destroying` before any message makes a DestroyWindow call from inside WM_DESTROY,
    // or from a child's handler, return early instead of recursing.
    if (w == nullptr || w->destroying) return;
    w->destroying = true;
  }
  Deliver(window, WM_DESTROY, 0, 0);
  // The next child is looked up afresh after each destruction, because procedures run without the
  // lock and may create or destroy windows meanwhile.
  for (;;) {
    HWND child;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      child = FirstChildToDestroy(state, window);
    }
    if (child == nullptr) break;
    DestroyTree(child);
  }
  Deliver(window, WM_NCDESTROY, 0, 0);
  std::string trace;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindAny(state, window);
    if (w == nullptr) return;  // Reset() forgot it meanwhile.
    w->destroyed = true;
    // The window loses focus and activation here without WM_KILLFOCUS or WM_ACTIVATE.
    if (state.focus == window) state.focus = nullptr;
    if (state.active == window) state.active = nullptr;
    // Windows removes a destroyed window's posted messages from the queue.
    std::erase_if(state.posted,
                  [window](const MSG& msg) { return msg.hwnd == window; });
    state.changed.notify_all();  // Cross-thread senders to it give up.
    // Only top-level windows are traced.
    if (w->parent == nullptr) trace = "window " + DisplayName(*w) + " destroyed";
  }
  if (!trace.empty()) Transcript(trace);
}

}  // namespace

// Produces the quoted title, or the quoted class name when the title is empty.
std::string DisplayName(const Window& window) {
  // Appended step by step: GCC 12 at -O3 misreads "\"" + temporary as an
  // overlapping copy.
  std::string name = "\"";
  name += Utf8ForDisplay(window.title.empty() ? window.class_name
                                              : window.title);
  name += '"';
  return name;
}

// True only from the moment CreateWindowExW stores the window until its WM_NCCREATE handler
// returns. A window whose destruction has begun is still found here.
bool WindowInNcCreate(HWND window) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLive(state, window);
  return w != nullptr && w->in_nccreate;
}

}  // namespace win32_standin::internal

using win32_standin::internal::Deliver;
using win32_standin::internal::FindLive;
using win32_standin::internal::Window;
using win32_standin::internal::Windows;
using win32_standin::internal::WindowState;

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* window_class) {
  // A null, atom or empty class name is refused.
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      IS_INTRESOURCE(window_class->lpszClassName) ||
      window_class->lpszClassName[0] == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::wstring key =
      win32_standin::internal::ClassKey(window_class->lpszClassName);
  // The duplicate check uses the lower-cased key, so names that differ only in case collide.
  if (state.classes.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  win32_standin::internal::WindowClass registered;
  registered.name = window_class->lpszClassName;
  // Atoms count up from next_atom and are never handed out again by this function, even after
  // UnregisterClassW.
  registered.atom = state.next_atom++;
  registered.procedure = window_class->lpfnWndProc;
  registered.style = window_class->style;
  state.classes.emplace(key, registered);
  return registered.atom;
}

extern "C" BOOL WINAPI UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto* window_class = win32_standin::internal::FindClass(state, class_name);
  if (window_class == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  for (const auto& [id, w] : state.windows) {
    // Any window not yet destroyed blocks unregistering, including one being destroyed. Windows
    // store the class's registered spelling, so an exact comparison finds them.
    if (!w.destroyed && w.class_name == window_class->name) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  // The key is rebuilt from the stored name, because `class_name` may be an atom.
  state.classes.erase(win32_standin::internal::ClassKey(
      window_class->name.c_str()));
  return TRUE;
}

extern "C" HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name,
                                       LPCWSTR window_name, DWORD style, int x,
                                       int y, int width, int height,
                                       HWND parent, HMENU menu,
                                       HINSTANCE instance, LPVOID param) {
  using namespace win32_standin::internal;
  WindowState& state = Windows();
  HWND handle;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    WindowClass* window_class = FindClass(state, class_name);
    if (window_class == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Checks run in this order: unknown class, then a parent that is not live, then WS_CHILD
    // without a parent. Each sets its own last error before anything is stored.
    if (parent != nullptr && FindLive(state, parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (parent == nullptr && (style & WS_CHILD) != 0) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    bool top_level = parent == nullptr;
    // CW_USEDEFAULT in x chooses both coordinates, and in width it chooses both sizes; children
    // get 0. An overlapped window created with CW_USEDEFAULT everywhere is 1024 x 768 at (26, 26),
    // with a 1016 x 741 client area.
    if (x == CW_USEDEFAULT) {
      x = top_level ? kDefaultX : 0;
      y = top_level ? kDefaultY : 0;
    }
    if (width == CW_USEDEFAULT) {
      width = top_level ? kDefaultWidth : 0;
      height = top_level ? kDefaultHeight : 0;
    }
    Window w;
    // Handles start at 0x20000 and step by 4, and none is reused, so a destroyed handle stays
    // invalid.
    handle = reinterpret_cast<HWND>(state.next_handle);
    state.next_handle += 4;
    w.handle = handle;
    w.class_name = window_class->name;
    w.procedure = window_class->procedure;
    w.title = window_name != nullptr ? window_name : L"";
    // WS_VISIBLE is removed here and applied later through ShowWindow. This way WM_SHOWWINDOW
    // follows WM_SIZE and WM_MOVE, and the window is hidden during WM_NCCREATE and WM_CREATE.
    w.style = style & ~static_cast<DWORD>(WS_VISIBLE);
    w.ex_style = ex_style;
    w.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w.parent = parent;
    w.thread = std::this_thread::get_id();
    w.in_nccreate = true;
    // The window is stored before WM_NCCREATE so that its procedure can already use the handle
    // with the window functions.
    state.windows.emplace(reinterpret_cast<std::uintptr_t>(handle), w);
  }

  // The structure carries the coordinates after CW_USEDEFAULT was resolved, and the style as the
  // caller gave it, WS_VISIBLE included.
  CREATESTRUCTW create{};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<LONG>(style);
  create.lpszName = window_name;
  create.lpszClass = class_name;
  create.dwExStyle = ex_style;
  LRESULT accepted =
      Deliver(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create));
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // The flag is cleared before a failed WM_NCCREATE leads to abandoning the window.
    if (Window* w = FindLive(state, handle)) w->in_nccreate = false;
  }
  // A zero from WM_NCCREATE ends creation with WM_NCDESTROY alone. A -1 from WM_CREATE also sends
  // WM_DESTROY first. Either way the caller gets null.
  if (!accepted) {
    AbandonCreation(handle, false);
    return nullptr;
  }
  if (Deliver(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    AbandonCreation(handle, true);
    return nullptr;
  }

  // Windows reports the initial size and position right after WM_CREATE.
  int client_width, client_height;
  POINT origin;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLive(state, handle);
    if (w == nullptr || w->destroying) return nullptr;  // Gone in WM_CREATE.
    client_width = ClientWidth(*w);
    client_height = ClientHeight(*w);
    origin = ClientOriginInParent(*w);
  }
  // WM_SIZE carries the client size, and WM_MOVE carries the client origin in the parent's
  // coordinates.
  Deliver(handle, WM_SIZE, SIZE_RESTORED,
          MAKELPARAM(client_width, client_height));
  Deliver(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (parent == nullptr) {
    // Only top-level creations are traced. The DPI shown is that of the monitor nearest the new
    // window; the outer size is the requested one after CW_USEDEFAULT, before clamping.
    HMONITOR monitor = MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST);
    UINT dpi_x = 0, dpi_y = 0;
    GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
    Transcript("window \"" + Utf8ForDisplay(create.lpszName ? create.lpszName
                                                             : L"") +
               "\" created (class \"" +
               Utf8ForDisplay(IS_INTRESOURCE(class_name) ? L"#atom"
                                                         : class_name) +
               "\") at (" + std::to_string(x) + ", " + std::to_string(y) +
               "), outer size " + std::to_string(width) + " x " +
               std::to_string(height) + ", monitor DPI " +
               std::to_string(dpi_x) + ", client size " +
               std::to_string(client_width) + " x " +
               std::to_string(client_height));
  }
  if ((style & WS_VISIBLE) != 0) ShowWindow(handle, SW_SHOW);
  // The procedure may have destroyed the window while handling the messages sent by showing it.
  if (!IsWindow(handle)) return nullptr;
  return handle;
}

extern "C" BOOL WINAPI DestroyWindow(HWND window) {
  {
    WindowState& state = Windows();
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLiveOrFail(state, window);
    if (w == nullptr) return FALSE;
    // Only the thread that created a window may destroy it.
    if (w->thread != std::this_thread::get_id()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Already on its way out (a call from inside its own destruction).
    if (w->destroying) return FALSE;
  }
  // Sends WM_DESTROY, destroys the children, then sends WM_NCDESTROY, all with the lock released.
  win32_standin::internal::DestroyTree(window);
  return TRUE;
}

extern "C" LRESULT WINAPI DefWindowProcW(HWND window, UINT message,
                                         WPARAM wparam, LPARAM) {
  // WM_NCCREATE returns TRUE so creation goes on by default. WM_CLOSE destroys the window,
  // activation gives it the focus, and WM_PAINT clears the pending paint through BeginPaint. Every
  // other message returns 0.
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) SetFocus(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return 0;
  }
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index,
                                             LONG_PTR value) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLiveOrFail(state, window);
  if (w == nullptr) return 0;
  // A previous value of 0 is not a failure: callers tell by the last error.
  SetLastError(ERROR_SUCCESS);
  LONG_PTR previous;
  // For GWL_STYLE, the WS_VISIBLE bit is split off into `visible`, so setting a style can show or
  // hide the window without WM_SHOWWINDOW. The previous value is returned with WS_VISIBLE folded
  // back in.
  switch (index) {
    case GWLP_USERDATA:
      previous = w->user_data;
      w->user_data = value;
      return previous;
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->procedure);
      w->procedure = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
      w->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE);
      w->visible = (static_cast<DWORD>(value) & WS_VISIBLE) != 0;
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(w->ex_style);
      w->ex_style = static_cast<DWORD>(value);
      return previous;
    default:
      // An unknown index replaces the ERROR_SUCCESS set above with ERROR_INVALID_INDEX.
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLiveOrFail(state, window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_USERDATA:
      return w->user_data;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWL_STYLE:
      // WS_VISIBLE comes from the window's own flag, not from its ancestors.
      return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->ex_style);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

extern "C" BOOL WINAPI ShowWindow(HWND window, int command) {
  WindowState& state = Windows();
  bool was_visible, top_level;
  // Every command other than SW_HIDE counts as showing.
  bool show = command != SW_HIDE;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLiveOrFail(state, window);
    if (w == nullptr) return FALSE;
    was_visible = w->visible;
    top_level = w->parent == nullptr;
  }
  // WM_SHOWWINDOW is delivered before the flag changes, so IsWindowVisible inside the handler
  // still gives the old state. Nothing is sent when visibility does not change.
  if (show != was_visible) {
    // Sent while the window is about to change, as Windows does.
    Deliver(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (Window* w = FindLive(state, window)) w->visible = show;
    // Hiding the active window clears the active window without sending WM_ACTIVATE.
    if (!show && state.active == window) state.active = nullptr;
  }
  // Child windows are never activated. IsWindow skips activation when the procedure destroyed the
  // window during WM_SHOWWINDOW.
  if (top_level && show &&
      win32_standin::internal::ActivatingShowCommand(command) && IsWindow(window)) {
    win32_standin::internal::Activate(window);
  }
  // A top-level window is traced on every call, even when nothing changed.
  if (top_level) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (Window* w = win32_standin::internal::FindAny(state, window)) {
        name = win32_standin::internal::DisplayName(*w);
      }
    }
    win32_standin::internal::Transcript("window " + name +
                                        (show ? " shown" : " hidden"));
  }
  // Returns the visibility from before the call, not whether the call succeeded.
  return was_visible ? TRUE : FALSE;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND window) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLive(state, window);
  return w != nullptr &&
         win32_standin::internal::VisibleOnScreen(state, *w);
}

// A window whose destruction has begun still counts until WM_NCDESTROY has been delivered.
extern "C" BOOL WINAPI IsWindow(HWND window) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  return FindLive(state, window) != nullptr ? TRUE : FALSE;
}

extern "C" HWND WINAPI SetParent(HWND child, HWND new_parent) {
  WindowState& state = Windows();
  HWND previous;
  std::string trace;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Window* w = FindLive(state, child);
    Window* parent =
        new_parent != nullptr ? FindLive(state, new_parent) : nullptr;
    if (w == nullptr || (new_parent != nullptr && parent == nullptr)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Refuses a new parent that is the child itself or lies inside it, such as making a window a
    // child of its own grandchild.
    if (new_parent != nullptr &&
        win32_standin::internal::IsSelfOrDescendant(state, new_parent, child)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    previous = w->parent;
    // The position keeps its numbers, now relative to the new parent.
    w->parent = new_parent;
    if (parent != nullptr) {
      trace = "child window (class \"" +
              win32_standin::internal::Utf8ForDisplay(w->class_name) +
              "\") placed into " + win32_standin::internal::DisplayName(*parent);
    }
  }
  if (!trace.empty()) win32_standin::internal::Transcript(trace);
  // When the previous parent was null (a top-level window), the caller tells this success from a
  // failure by the cleared last error. The rectangle keeps its numbers, so the window's screen
  // position follows the new parent.
  SetLastError(ERROR_SUCCESS);
  return previous;
}

extern "C" HWND WINAPI GetParent(HWND window) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLiveOrFail(state, window);
  if (w == nullptr) return nullptr;
  return w->parent;
}

// The desktop window is not simulated: a top-level window's parent is null.
extern "C" HWND WINAPI GetAncestor(HWND window, UINT flags) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLiveOrFail(state, window);
  if (w == nullptr) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent;
    // Walks up to the topmost ancestor. Owners are not simulated, so GA_ROOTOWNER gives the same
    // answer.
    case GA_ROOT:
    case GA_ROOTOWNER:
      while (w->parent != nullptr) w = FindLive(state, w->parent);
      return w->handle;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

extern "C" HWND WINAPI SetFocus(HWND window) {
  WindowState& state = Windows();
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Null is accepted and clears the focus.
    if (window != nullptr && FindLive(state, window) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    previous = state.focus;
    // Setting the focus to the window that already has it sends nothing.
    if (previous == window) return previous;
    state.focus = window;
  }
  // WM_KILLFOCUS goes to the old window before WM_SETFOCUS goes to the new one, and both handlers
  // already see the new state.focus.
  if (previous != nullptr) {
    Deliver(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  }
  if (window != nullptr) {
    Deliver(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

extern "C" HWND WINAPI GetFocus() {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.focus;
}

extern "C" BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A null window marks every window that is not yet destroyed. The rectangle and erase arguments
  // are ignored, so the whole window is always marked.
  if (window == nullptr) {
    for (auto& [id, w] : state.windows) {
      if (!w.destroyed) w.needs_paint = true;
    }
  } else {
    Window* w = FindLiveOrFail(state, window);
    if (w == nullptr) return FALSE;
    w->needs_paint = true;
  }
  state.changed.notify_all();  // A waiting GetMessageW has WM_PAINT to give.
  return TRUE;
}

extern "C" HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  WindowState& state = Windows();
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindLive(state, window);
  if (w == nullptr || paint == nullptr) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE
                              : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Clearing the flag that InvalidateRect set validates the window.
  w->needs_paint = false;
  *paint = PAINTSTRUCT{};
  // Nothing is drawn; the device context only has to be distinct per window.
  paint->hdc = reinterpret_cast<HDC>(window);
  // The paint rectangle is always the whole client area.
  paint->rcPaint = RECT{0, 0, win32_standin::internal::ClientWidth(*w),
                        win32_standin::internal::ClientHeight(*w)};
  return paint->hdc;
}

// There is nothing to release, because BeginPaint allocates nothing.
extern "C" BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }
