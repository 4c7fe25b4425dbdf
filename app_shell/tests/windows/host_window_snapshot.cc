// host_window_snapshot.exe: the application's host window for a picture.
//
//   host_window_snapshot.exe          builds the window as the application's
//                                     entry point does and runs its message
//                                     loop until the window is closed, or
//                                     for at most 60 seconds
//   host_window_snapshot.exe --close  asks that window to close
//
// Once the first frame has shown the window and everything pending is
// painted, the first form prints one line on standard output, in physical
// pixels:
//   window_rect <left> <top> <right> <bottom> client_size <w> <h>
//   client_origin <x> <y>
// (one line; client_origin is the client area's top-left corner on the
// screen). It exits with 0 when closed, 1 when the window cannot be made, 2
// when the time ran out.
//
// The engine plays no scenario here: the picture is of the window and the
// engine's view, which the script side would otherwise close.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app_shell/utils.h"
#include "app_shell/vireo_window.h"
#include "embedding/script_project.h"
#include "platform/engine/engine_control.h"

namespace {

constexpr wchar_t kWindowClass[] = L"VIREO_RUNNER_WIN32_WINDOW";
constexpr wchar_t kTitle[] = L"tavrin_app";
constexpr UINT kTickMilliseconds = 50;
constexpr UINT kLifetimeTicks = 60 * 1000 / kTickMilliseconds;

VireoWindow* g_window = nullptr;
bool g_reported = false;
UINT g_ticks = 0;
bool g_timed_out = false;

void ReportGeometry(HWND window) {
  RECT outer{};
  RECT client{};
  POINT client_origin{0, 0};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  ClientToScreen(window, &client_origin);
  std::printf(
      "window_rect %ld %ld %ld %ld client_size %ld %ld client_origin %ld %ld\n",
      outer.left, outer.top, outer.right, outer.bottom,
      client.right - client.left, client.bottom - client.top, client_origin.x,
      client_origin.y);
  std::fflush(stdout);
}

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
  HWND window = g_window->GetHandle();
  if (window == nullptr) return;
  if (++g_ticks >= kLifetimeTicks) {
    g_timed_out = true;
    g_window->Destroy();  // posts the quit
    return;
  }
  if (g_reported || !IsWindowVisible(window)) return;
  // Shown by the first frame: paint what is pending (the window and the
  // view) before saying the picture can be taken.
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  ReportGeometry(window);
  g_reported = true;
}

int CloseRunningWindow() {
  HWND window = FindWindowW(kWindowClass, kTitle);
  if (window == nullptr) {
    std::fprintf(stderr, "no host window to close\n");
    return 1;
  }
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--close") == 0) {
    return CloseRunningWindow();
  }

  engine_standin::SetScenariosEnabled(false);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exit_code = 0;
  {
    vireo::ScriptProject project(L"data");
    project.set_entrypoint_arguments(GetCommandLineArguments());
    VireoWindow window(project);
    g_window = &window;
    if (!window.Create(kTitle, {10, 10}, {1280, 720})) {
      CoUninitialize();
      return 1;
    }
    window.SetQuitOnClose(true);
    const UINT_PTR timer = SetTimer(nullptr, 0, kTickMilliseconds, &OnTick);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    KillTimer(nullptr, timer);
    g_window = nullptr;
    exit_code = g_timed_out ? 2 : 0;
  }
  CoUninitialize();
  return exit_code;
}
