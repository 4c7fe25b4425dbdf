// Win32Window: the application's top-level window. A per-monitor-DPI-aware
// Win32 window that takes its origin and size in logical pixels, follows the
// user's light or dark app theme in its title bar, hosts one child window
// that always fills its client area, and can end the message loop when it
// is destroyed.
//
// Subclasses customise it through MessageHandler, OnCreate and OnDestroy.
// Everything runs on the thread that created the window and runs its
// message loop; the process-wide window count and class registration are
// not locked.
#pragma once

#include <windows.h>

#include <string>

class Win32Window {
 public:
  struct Point {
    unsigned int x;
    unsigned int y;
    Point(unsigned int x, unsigned int y) : x(x), y(y) {}
  };

  struct Size {
    unsigned int width;
    unsigned int height;
    Size(unsigned int width, unsigned int height)
        : width(width), height(height) {}
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window, hidden, with `title` at `origin` with `size`
  // (logical pixels, scaled by the DPI of the monitor nearest to `origin`),
  // destroying any window this object had before. Returns false when the
  // native window cannot be made or OnCreate refuses; in the latter case the
  // native window stays until Destroy.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window; returns whether it was visible before.
  bool Show();

  // Destroys the native window. Safe to call again, also from inside the
  // window's own destruction.
  void Destroy();

  // Makes `content` the child window, fitted to the client area and focused.
  void SetChildContent(HWND content);

  // The native window, or null.
  HWND GetHandle() const { return window_handle_; }

  // With true, destroying the window posts WM_QUIT (exit code 0).
  void SetQuitOnClose(bool quit_on_close) { quit_on_close_ = quit_on_close; }

  RECT GetClientArea() const;

  // `value` × `factor`, truncated toward zero. A product beyond the 32-bit
  // range saturates to its nearest end (INT32_MAX or INT32_MIN), and a
  // factor that is not a number gives 0, so that any DPI factor and any size
  // give a defined pixel value.
  static int Scale(int value, double factor);

 protected:
  // Handles the window's messages (except WM_NCCREATE); unknown ones go to
  // DefWindowProcW.
  virtual LRESULT MessageHandler(HWND window, UINT const message,
                                 WPARAM const wparam,
                                 LPARAM const lparam) noexcept;

  // Called at the end of Create; false makes Create fail.
  virtual bool OnCreate();

  // Called at the start of Destroy, possibly twice (see Destroy).
  virtual void OnDestroy();

 private:
  friend class WindowClassRegistrar;

  // The class's window procedure: WM_NCCREATE binds the object passed as
  // the creation parameter to the window; everything else goes to the bound
  // object's MessageHandler. A window of the class created without an
  // object (a null creation parameter) stays unbound, and all its messages
  // go to DefWindowProcW.
  static LRESULT CALLBACK WndProc(HWND const window, UINT const message,
                                  WPARAM const wparam,
                                  LPARAM const lparam) noexcept;

  static Win32Window* GetThisFromHandle(HWND const window) noexcept;

  // Sets the title bar to dark or light from the user's app theme; changes
  // nothing when the setting cannot be read.
  static void UpdateTheme(HWND const window);

  bool quit_on_close_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};
