// The process entry: a console when one is wanted, a single-threaded COM
// apartment, the engine's project, the host window, and the message loop
// until the window is closed.
#include <windows.h>

#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

#include "app_shell/session_transcript.h"
#include "app_shell/utils.h"
#include "app_shell/vireo_window.h"
#include "embedding/script_project.h"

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

  VireoWindow window(project);
  Win32Window::Point origin(10, 10);
  Win32Window::Size size(1280, 720);
  if (!window.Create(L"tavrin_app", origin, size)) {
    return 1;
  }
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
