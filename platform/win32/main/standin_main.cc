// The process entry of a program with a wWinMain, off Windows: gives the
// program what Windows would have given it and calls wWinMain.
//
// - The command line: argv (UTF-8) becomes the Windows command line whose
//   CommandLineToArgvW split is argv again (program path first).
// - The machine, from the environment, for demos:
//   WIN32_STANDIN_DPI = DPI of the one monitor (e.g. 96, 120, 144; default
//   96); WIN32_STANDIN_APPS_USE_LIGHT_THEME = 0 (dark), 1 (light, the
//   default, as on a fresh system) or "absent" (no registry value).
// - The program was started from a console window: AttachConsole succeeds.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/win32_control.h"

namespace {

void ApplyDpi() {
  const char* value = std::getenv("WIN32_STANDIN_DPI");
  if (value == nullptr || value[0] == '\0') return;
  char* end = nullptr;
  long dpi = std::strtol(value, &end, 10);
  if (*end != '\0' || dpi < 48 || dpi > 960) {
    std::fprintf(stderr, "WIN32_STANDIN_DPI must be a DPI such as 96, 120 or "
                         "144; ignored: %s\n", value);
    return;
  }
  win32_standin::SetMonitors(
      {win32_standin::Monitor{RECT{0, 0, 1920, 1080}, static_cast<UINT>(dpi)}});
}

void ApplyTheme() {
  const char* value = std::getenv("WIN32_STANDIN_APPS_USE_LIGHT_THEME");
  if (value == nullptr || value[0] == '\0') return;
  if (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0) {
    win32_standin::SetAppsUseLightTheme(value[0] == '1' ? 1u : 0u);
  } else if (std::strcmp(value, "absent") == 0) {
    win32_standin::SetAppsUseLightTheme(std::nullopt);
  } else {
    std::fprintf(stderr, "WIN32_STANDIN_APPS_USE_LIGHT_THEME must be 0, 1 or "
                         "absent; ignored: %s\n", value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::wstring command_line = win32_standin::BuildCommandLine(arguments);
  win32_standin::SetCommandLine(command_line);
  ApplyDpi();
  ApplyTheme();
  win32_standin::ConsoleState console;
  console.parent_console = true;
  win32_standin::SetConsoleState(console);
  win32_standin::internal::Transcript(
      "command line: " +
      win32_standin::internal::Utf8ForDisplay(command_line));
  std::wstring tail = win32_standin::CommandLineTail(command_line);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, tail.data(),
                  SW_SHOWDEFAULT);
}
