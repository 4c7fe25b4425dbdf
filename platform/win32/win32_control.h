// Test control of the Win32 stand-in: set up the simulated machine (monitors,
// the theme registry value, console, the user32 module, the command line)
// and observe what the code under test did with it (windows, queued
// messages, desktop window manager attributes, counters).
//
// What the stand-in simulates, and how far:
// - Windows and classes live in this process only; nothing is drawn. Class
//   names compare case-insensitively; a class's module handle is not part
//   of its identity. Window handles are never reused, so a destroyed handle
//   stays invalid until Reset().
// - A top-level window that is not a popup (e.g. WS_OVERLAPPEDWINDOW) has a
//   fixed non-client frame of kFrameLeft/Top/Right/Bottom at every DPI, so
//   its client area is smaller than its outer size; child windows and
//   popups have no frame. Z-order, minimizing and maximizing, owners, window
//   text messages and input are not simulated.
// - Message order follows Windows for what is simulated: CreateWindowExW
//   sends WM_NCCREATE, WM_CREATE, then WM_SIZE and WM_MOVE (then
//   WM_SHOWWINDOW when created with WS_VISIBLE); DestroyWindow sends
//   WM_DESTROY, destroys the children (each WM_DESTROY ... WM_NCDESTROY),
//   then WM_NCDESTROY. MoveWindow and SetWindowPos send WM_MOVE and WM_SIZE
//   unless SWP_NOMOVE / SWP_NOSIZE. ShowWindow sends WM_SHOWWINDOW when the
//   visibility changes and activates a top-level window it shows (WM_ACTIVATE
//   to the old and new active window; DefWindowProcW gives the newly active
//   window the focus). SetFocus sends WM_KILLFOCUS and WM_SETFOCUS.
// - One message queue serves the process: PostMessageW may be called from
//   any thread and wakes a blocked GetMessageW; the thread that runs
//   GetMessageW is the window thread. SendMessageW from the thread that
//   created the window calls its procedure directly; from another thread it
//   waits until the window thread runs GetMessageW / PeekMessageW, as on
//   Windows. PostQuitMessage sets the quit flag: WM_QUIT comes after every
//   posted message (also those posted later) and only once, however often
//   PostQuitMessage ran (PostQuitMessageCount() tells). WM_PAINT is made
//   only for windows invalidated with InvalidateRect. GetMessageW never
//   returns -1.
// - Monitors are rectangles with a DPI (MDT_EFFECTIVE_DPI = angular = raw).
// - The registry holds exactly one value, "AppsUseLightTheme" under
//   HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
//   every other key or value reads as ERROR_FILE_NOT_FOUND.
// - LoadLibraryA knows only "User32.dll" (any case, with or without
//   ".dll"), whose only export is EnableNonClientDpiScaling; other libraries
//   are not found. GetModuleHandleW(nullptr) gives the program's module;
//   LoadIconW and LoadCursorW find every resource (there are no resources
//   to check against).
// - Console: AttachConsole, AllocConsole and IsDebuggerPresent answer as set
//   with SetConsoleState. freopen_s on "CONOUT$" does not reopen anything:
//   while the process has a console it records the reopen and succeeds
//   (fails if set to), without a console it fails with EBADF. _dup2 onto
//   descriptor 1 or 2 while there is a console is recorded, not done.
// - COM only counts CoInitializeEx / CoUninitialize, per thread apartment
//   kinds included (a second CoInitializeEx on a thread gives S_FALSE, a
//   different kind RPC_E_CHANGED_MODE).
// - WideCharToMultiByte / MultiByteToWideChar support CP_UTF8 only.
//
// Default state (at process start and after Reset()): one 1920 x 1080
// monitor at 96 DPI, "AppsUseLightTheme" = 1 (as on a fresh system), no
// parent console, no debugger, AllocConsole succeeds, User32.dll with
// EnableNonClientDpiScaling present, command line L"app.exe".
//
// Threads: every function here is safe to call from any thread, but Reset()
// must not race with code that is inside a stand-in window procedure.
//
// Session trace: when the environment variable VIREO_TRANSCRIPT is set to a
// non-empty value other than "0", the stand-in prints one line per notable
// event to standard output, prefixed "[win32] ".
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace win32_standin {

// Non-client frame of a framed top-level window, in pixels.
inline constexpr int kFrameLeft = 4;
inline constexpr int kFrameTop = 23;
inline constexpr int kFrameRight = 4;
inline constexpr int kFrameBottom = 4;

// Forgets all windows (without sending them messages), classes, queued and
// quit messages, recorded calls and counters, and restores the default
// state above. Also clears the calling thread's last error.
void Reset();

// --- Windows ---------------------------------------------------------------

struct WindowInfo {
  std::wstring class_name;
  std::wstring title;
  DWORD style = 0;  // WS_VISIBLE reflects the window's own visibility.
  DWORD ex_style = 0;
  // Outer rectangle in the parent's client coordinates (screen coordinates
  // for a top-level window).
  RECT rect{};
  int client_width = 0;
  int client_height = 0;
  HWND parent = nullptr;
  bool visible = false;  // Its own flag; IsWindowVisible also asks parents.
  bool destroyed = false;
  LONG_PTR user_data = 0;
};

// The window's state, also after it was destroyed; nothing for a handle the
// stand-in never made.
std::optional<WindowInfo> GetWindowInfo(HWND window);
// Windows that exist now, oldest first.
std::vector<HWND> LiveWindows();
// The active top-level window (made active by ShowWindow), or null.
HWND ActiveWindow();

// --- Messages --------------------------------------------------------------

// The posted messages waiting in the queue, oldest first, then WM_QUIT
// (wParam = exit code) when the quit flag is set. Removes nothing.
std::vector<MSG> QueuedMessages();
// How many times PostQuitMessage ran since Reset().
int PostQuitMessageCount();
// Dispatches the posted messages waiting now (and any that they post), as a
// message loop would, without blocking; leaves the quit flag alone.
// Returns how many were dispatched.
int PumpMessages();

// --- Monitors --------------------------------------------------------------

struct Monitor {
  RECT rect{};
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
};

// Replaces the monitors; the first is the primary. Earlier HMONITOR values
// become invalid. An empty list is ignored.
void SetMonitors(std::vector<Monitor> monitors);
// Position of `monitor` in the list last set, or nothing if it is not a
// current monitor handle.
std::optional<std::size_t> MonitorIndex(HMONITOR monitor);

// --- Registry --------------------------------------------------------------

// Sets "AppsUseLightTheme" to a REG_DWORD value, or removes it (nullopt).
void SetAppsUseLightTheme(std::optional<DWORD> value);
// Stores "AppsUseLightTheme" as the REG_SZ text "1": reading it restricted to
// RRF_RT_REG_DWORD fails with ERROR_UNSUPPORTED_TYPE.
void SetAppsUseLightThemeWrongType();

// --- Desktop window manager ------------------------------------------------

struct DwmAttributeCall {
  DWORD attribute = 0;
  std::vector<BYTE> value;
};

// The successful DwmSetWindowAttribute calls on `window`, oldest first.
std::vector<DwmAttributeCall> GetDwmAttributes(HWND window);

// --- User32 dynamic lookup -------------------------------------------------

// LoadLibraryA("User32.dll") fails with ERROR_MOD_NOT_FOUND while missing.
void SetUser32Missing(bool missing);
// GetProcAddress(user32, "EnableNonClientDpiScaling") fails with
// ERROR_PROC_NOT_FOUND while missing.
void SetEnableNonClientDpiScalingMissing(bool missing);

struct NonClientDpiScalingCall {
  HWND window = nullptr;
  // Windows accepts the call only while the window handles WM_NCCREATE; the
  // stand-in returns FALSE otherwise, and records the call either way.
  bool during_nccreate = false;
};
std::vector<NonClientDpiScalingCall> EnableNonClientDpiScalingCalls();
// LoadLibraryA("User32.dll") successes not yet matched by FreeLibrary.
int User32References();

// --- Console ---------------------------------------------------------------

struct ConsoleState {
  // AttachConsole(ATTACH_PARENT_PROCESS) succeeds (the program was started
  // from a console window).
  bool parent_console = false;
  bool debugger_present = false;
  bool alloc_console_succeeds = true;
  // freopen_s on "CONOUT$" fails (EIO) even with a console.
  bool console_reopen_fails = false;
};

// Sets the answers and detaches the process from any simulated console.
void SetConsoleState(const ConsoleState& state);

struct ConsoleCounters {
  int attach_console_calls = 0;
  int alloc_console_calls = 0;
  int is_debugger_present_calls = 0;
};
ConsoleCounters GetConsoleCounters();
// Whether AttachConsole or AllocConsole succeeded since the last
// SetConsoleState / Reset.
bool HasConsole();

struct StreamReopen {
  int fd = -1;  // Descriptor of the stream that was to be reopened.
  std::string file_name;
  std::string mode;
  bool succeeded = false;
};
// freopen_s calls on "CONOUT$", oldest first.
std::vector<StreamReopen> ConsoleStreamReopens();

struct DescriptorDuplication {
  int source_fd = -1;
  int target_fd = -1;
};
// _dup2 calls that were recorded instead of done, oldest first.
std::vector<DescriptorDuplication> RecordedDescriptorDuplications();

// --- COM -------------------------------------------------------------------

int ComInitializeCount();
int ComUninitializeCount();

// --- Command line ----------------------------------------------------------

// What GetCommandLineW returns from now on.
void SetCommandLine(std::wstring command_line);
// Builds the Windows command line whose CommandLineToArgvW split gives
// back `arguments` exactly (UTF-8, converted to UTF-16; invalid bytes
// become U+FFFD). The first is the program path, which Windows parses by a
// simpler rule: it is quoted whole, and a '"' in it cannot be represented
// and is dropped.
std::wstring BuildCommandLine(const std::vector<std::string>& arguments);
// The part of `command_line` after the program path and the blanks that
// follow it: what wWinMain receives as its command line.
std::wstring CommandLineTail(const std::wstring& command_line);
// Arrays returned by CommandLineToArgvW and not yet given to LocalFree.
int OpenArgumentArrays();

}  // namespace win32_standin
