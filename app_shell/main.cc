// The process entry: a console when one is wanted, a single-threaded COM
// apartment, the engine's project, the host window with the program's
// identity (app_identity.h), and the message loop until the window is
// closed.
#include <windows.h>

#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

#include "app_shell/app_identity.h"
#include "app_shell/session_transcript.h"
#include "app_shell/utils.h"
#include "app_shell/vireo_window.h"
#include "embedding/script_project.h"
#include "embedding/vireo_desktop_api.h"

namespace {

// Resizes the (still hidden) window so that its client area is `size`
// logical pixels at its monitor's DPI. The frame is measured rather than
// computed, so it is whatever the system draws around this window.
void FitClientArea(HWND window, const Win32Window::Size& size) {
  RECT outer{};
  RECT client{};
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) {
    return;
  }
  const double scale =
      VireoDesktopGetDpiForMonitor(
          MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)) /
      96.0;
  const int frame_width =
      (outer.right - outer.left) - (client.right - client.left);
  const int frame_height =
      (outer.bottom - outer.top) - (client.bottom - client.top);
  SetWindowPos(window, nullptr, 0, 0,
               Win32Window::Scale(size.width, scale) + frame_width,
               Win32Window::Scale(size.height, scale) + frame_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE prev, PWSTR command_line,
                    int show_command) {
  // Arguments come from GetCommandLineW; the window shows itself after the
  // engine's first frame.
  (void)instance;
  (void)prev;
  (void)command_line;
  (void)show_command;

  // Attach to the console of a parent (`run` from a terminal), or open one
  // when started under a debugger.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    CreateAndAttachConsole();
  }

  // COM is there for the plugins that use it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EnableSessionTranscriptIfRequested();

  vireo::ScriptProject project(L"data");
  std::vector<std::string> command_line_arguments = GetCommandLineArguments();
  project.set_entrypoint_arguments(std::move(command_line_arguments));

  const AppIdentity& identity = GetAppIdentity();
  VireoWindow window(project);
  Win32Window::Point origin(10, 10);
  Win32Window::Size size(identity.width, identity.height);
  if (!window.Create(identity.title, origin, size)) {
    return 1;
  }
  if (identity.size_is_client) FitClientArea(window.GetHandle(), size);
  window.SetQuitOnClose(true);

  MSG message;
  // GetMessageW is -1 on failure; that ends the loop as WM_QUIT does rather
  // than spinning on a message it cannot fetch.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  return 0;
}
