#include "app_shell/win32_window.h"

#include <dwmapi.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "embedding/vireo_desktop_api.h"

namespace {

// The immersive dark mode attribute of the desktop window manager; older
// SDK headers do not name it.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

constexpr const wchar_t kWindowClassName[] = L"VIREO_RUNNER_WIN32_WINDOW";
constexpr int kAppIconResourceId = 101;

constexpr const wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kAppsUseLightThemeValue[] = L"AppsUseLightTheme";

// Existing Win32Window objects; the class is unregistered when the last
// one is gone.
int g_active_window_count = 0;

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

// Owns a loaded module until it goes out of scope.
class ScopedModule {
 public:
  explicit ScopedModule(HMODULE module) : module_(module) {}
  ~ScopedModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ScopedModule(const ScopedModule&) = delete;
  ScopedModule& operator=(const ScopedModule&) = delete;
  HMODULE get() const { return module_; }

 private:
  const HMODULE module_;
};

// Lets Windows scale the non-client area (title bar, borders) with the
// monitor's DPI. The function only exists on some Windows versions, so it is
// looked up at run time; its absence is not an error.
void EnableFullDpiSupportIfAvailable(HWND window) {
  ScopedModule user32(LoadLibraryA("User32.dll"));
  if (user32.get() == nullptr) return;
  FARPROC proc = GetProcAddress(user32.get(), "EnableNonClientDpiScaling");
  if (proc == nullptr) return;
  auto enable_non_client_dpi_scaling =
      reinterpret_cast<EnableNonClientDpiScalingFn>(
          reinterpret_cast<void*>(proc));
  enable_non_client_dpi_scaling(window);
}

}  // namespace

// Registers the window class on first use and unregisters it when the last
// window is gone. Made once, never freed.
class WindowClassRegistrar {
 public:
  static WindowClassRegistrar* GetInstance() {
    static WindowClassRegistrar* const instance = new WindowClassRegistrar();
    return instance;
  }

  const wchar_t* GetWindowClass() {
    if (!class_registered_) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = Win32Window::WndProc;
      window_class.cbClsExtra = 0;
      window_class.cbWndExtra = 0;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.hIcon =
          LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kAppIconResourceId));
      window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = nullptr;
      window_class.lpszMenuName = nullptr;
      window_class.lpszClassName = kWindowClassName;
      RegisterClassW(&window_class);
      class_registered_ = true;
    }
    return kWindowClassName;
  }

  void UnregisterWindowClass() {
    UnregisterClassW(kWindowClassName, nullptr);
    class_registered_ = false;
  }

 private:
  WindowClassRegistrar() = default;
  bool class_registered_ = false;
};

Win32Window::Win32Window() { ++g_active_window_count; }

Win32Window::~Win32Window() {
  --g_active_window_count;
  Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin,
                         const Size& size) {
  Destroy();
  const wchar_t* window_class =
      WindowClassRegistrar::GetInstance()->GetWindowClass();

  // The DPI comes from the monitor nearest the logical origin, before any
  // scaling.
  const POINT target_point = {static_cast<LONG>(origin.x),
                              static_cast<LONG>(origin.y)};
  HMONITOR monitor = MonitorFromPoint(target_point, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = VireoDesktopGetDpiForMonitor(monitor);
  const double scale_factor = dpi / 96.0;

  HWND window = CreateWindowExW(
      0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW,
      Scale(origin.x, scale_factor), Scale(origin.y, scale_factor),
      Scale(size.width, scale_factor), Scale(size.height, scale_factor),
      nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;

  UpdateTheme(window);
  return OnCreate();
}

int Win32Window::Scale(int value, double factor) {
  // Converting a double outside the int range is undefined, so the range is
  // checked on the double first; both ends are exact doubles.
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  const double product = std::trunc(static_cast<double>(value) * factor);
  if (std::isnan(product)) return 0;
  if (product >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (product <= kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(product);
}

bool Win32Window::Show() {
  return ShowWindow(window_handle_, SW_SHOWNORMAL) != 0;
}

LRESULT CALLBACK Win32Window::WndProc(HWND const window, UINT const message,
                                      WPARAM const wparam,
                                      LPARAM const lparam) noexcept {
  if (message == WM_NCCREATE) {
    // Anyone may create a window of this class; only Create passes the
    // object. Without one nothing is bound, and the window's messages all
    // go to DefWindowProcW.
    auto* window_struct = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* that = window_struct == nullptr
                     ? nullptr
                     : static_cast<Win32Window*>(window_struct->lpCreateParams);
    if (that != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(that));
      EnableFullDpiSupportIfAvailable(window);
      that->window_handle_ = window;
    }
  } else if (Win32Window* that = GetThisFromHandle(window)) {
    return that->MessageHandler(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT const message,
                                    WPARAM const wparam,
                                    LPARAM const lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      window_handle_ = nullptr;
      Destroy();
      if (quit_on_close_) PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left,
                   suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE: {
      const RECT rect = GetClientArea();
      if (child_content_ != nullptr) {
        MoveWindow(child_content_, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      if (child_content_ != nullptr) SetFocus(child_content_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      UpdateTheme(window);
      return 0;
  }
  return DefWindowProcW(window_handle_, message, wparam, lparam);
}

void Win32Window::Destroy() {
  OnDestroy();
  if (window_handle_ != nullptr) {
    // Delivers WM_DESTROY synchronously, which runs Destroy (and OnDestroy)
    // once more from inside this call.
    DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  if (g_active_window_count == 0) {
    WindowClassRegistrar::GetInstance()->UnregisterWindowClass();
  }
}

Win32Window* Win32Window::GetThisFromHandle(HWND const window) noexcept {
  return reinterpret_cast<Win32Window*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Win32Window::SetChildContent(HWND content) {
  child_content_ = content;
  SetParent(content, window_handle_);
  const RECT frame = GetClientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left,
             frame.bottom - frame.top, TRUE);
  SetFocus(child_content_);
}

RECT Win32Window::GetClientArea() const {
  RECT frame{};
  GetClientRect(window_handle_, &frame);
  return frame;
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

void Win32Window::UpdateTheme(HWND const window) {
  DWORD light_mode = 0;
  DWORD light_mode_size = sizeof(light_mode);
  const LSTATUS result =
      RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kAppsUseLightThemeValue,
                   RRF_RT_REG_DWORD, nullptr, &light_mode, &light_mode_size);
  if (result != ERROR_SUCCESS) return;
  // Light themes clear the attribute explicitly.
  BOOL enable_dark_mode = light_mode == 0;
  DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &enable_dark_mode,
                        sizeof(enable_dark_mode));
}
