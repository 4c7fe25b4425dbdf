// The floor for whole-process measurements of tavrin_app: a program that
// only creates one stand-in top-level window and runs its message loop,
// closing the window from inside the loop.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"MINIMAL_WINDOW";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, L"MINIMAL_WINDOW", L"minimal",
                                WS_OVERLAPPEDWINDOW, 10, 10, 1280, 720,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  PostMessageW(window, WM_CLOSE, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
