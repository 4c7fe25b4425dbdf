// Modules and resources: the program's own module, icons and cursors, and
// the dynamic lookup of user32's EnableNonClientDpiScaling.

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/win32_control.h"

namespace {

// Typical load addresses of a 64-bit program and of user32.
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(0x140000000);
const HMODULE kUser32Module = reinterpret_cast<HMODULE>(0x7ffb40000000);

// One process-wide record guarded by `mutex`. The two missing flags let a caller make user32 or
// its export unavailable. `user32_references` counts LoadLibraryA successes not yet undone by
// FreeLibrary. `calls` keeps every EnableNonClientDpiScaling call in order, whether it succeeded
// or not.
struct ModuleState {
  std::mutex mutex;
  bool user32_missing = false;
  bool enable_non_client_dpi_scaling_missing = false;
  int user32_references = 0;
  std::vector<win32_standin::NonClientDpiScalingCall> calls;
};

// Allocated once and never deleted, so the state is never destroyed.
ModuleState& ProcessModuleState() {
  static auto* state = new ModuleState;
  return *state;
}

// Changes each byte through std::tolower, so "USER32.DLL" becomes "user32.dll". The cast to
// unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
std::string Lower(const char* text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// Reached only through the pointer GetProcAddress returns. Each call is recorded first. It
// succeeds only while the window is handling WM_NCCREATE; otherwise it fails with
// ERROR_ACCESS_DENIED for a window IsWindow accepts and ERROR_INVALID_WINDOW_HANDLE for any other
// handle.
BOOL WINAPI EnableNonClientDpiScaling(HWND window) {
  // Asked before the module mutex is taken, so the window lookup never runs under this lock.
  bool during_nccreate = win32_standin::internal::WindowInNcCreate(window);
  {
    std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
    ProcessModuleState().calls.push_back({window, during_nccreate});
  }
  if (!during_nccreate) {
    SetLastError(IsWindow(window) ? ERROR_ACCESS_DENIED
                                  : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

namespace win32_standin {

// Affects only later LoadLibraryA calls. A user32 handle already returned keeps working, since
// GetProcAddress checks only the reference count.
void SetUser32Missing(bool missing) {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  ProcessModuleState().user32_missing = missing;
}

// Read by GetProcAddress at lookup time; a pointer obtained earlier still works.
void SetEnableNonClientDpiScalingMissing(bool missing) {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  ProcessModuleState().enable_non_client_dpi_scaling_missing = missing;
}

// Returns a copy made under the lock, so the caller can read it while other threads keep
// recording.
std::vector<NonClientDpiScalingCall> EnableNonClientDpiScalingCalls() {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  return ProcessModuleState().calls;
}

int User32References() {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  return ProcessModuleState().user32_references;
}

namespace internal {

// Puts every field back to its starting value: user32 present, no references, no recorded calls.
void ResetModules() {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  ProcessModuleState().user32_missing = false;
  ProcessModuleState().enable_non_client_dpi_scaling_missing = false;
  ProcessModuleState().user32_references = 0;
  ProcessModuleState().calls.clear();
}

}  // namespace internal
}  // namespace win32_standin

// Only the null name, meaning the program itself, is known. Any named module, user32 included, is
// not found, so user32 has to come from LoadLibraryA.
extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR module_name) {
  if (module_name == nullptr) return kProgramModule;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// There are no resources to look into: every icon and cursor is found, as
// a distinct handle per resource id (named resources share one).
extern "C" HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR icon_name) {
  // An integer id is used as it is and every named resource maps to 0xFFFF. For example, icon id 5
  // gives handle 0x10005 and any name gives 0x1FFFF. Cursors start at 0x20000, so icon and cursor
  // handles never coincide.
  ULONG_PTR id = IS_INTRESOURCE(icon_name)
                     ? reinterpret_cast<ULONG_PTR>(icon_name)
                     : 0xFFFF;
  return reinterpret_cast<HICON>(0x10000 + id);
}

extern "C" HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR cursor_name) {
  ULONG_PTR id = IS_INTRESOURCE(cursor_name)
                     ? reinterpret_cast<ULONG_PTR>(cursor_name)
                     : 0xFFFF;
  return reinterpret_cast<HCURSOR>(0x20000 + id);
}

// Accepts "user32" or "user32.dll" in any case; anything else, such as a name with a path or a
// trailing space, is not found. Each success raises the count that GetProcAddress and FreeLibrary
// require.
extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
  if (file_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = Lower(file_name);
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  if ((name != "user32.dll" && name != "user32") || ProcessModuleState().user32_missing) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++ProcessModuleState().user32_references;
  return kUser32Module;
}

// Fails for any module but a loaded user32: with ERROR_PROC_NOT_FOUND for the program's own handle
// and ERROR_MOD_NOT_FOUND otherwise. This includes the user32 handle once FreeLibrary has brought
// the count back to 0.
extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name) {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  if (module != kUser32Module || ProcessModuleState().user32_references == 0) {
    SetLastError(module == kProgramModule ? ERROR_PROC_NOT_FOUND
                                          : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Ordinal lookups are rejected before strcmp, which would otherwise read the small integer as an
  // address. The name must match exactly, case included.
  if (proc_name == nullptr || IS_INTRESOURCE(proc_name) ||
      std::strcmp(proc_name, "EnableNonClientDpiScaling") != 0 ||
      ProcessModuleState().enable_non_client_dpi_scaling_missing) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Through void(*)(), the one function pointer type that any other may be
  // converted to without a warning.
  return reinterpret_cast<FARPROC>(
      reinterpret_cast<void (*)()>(&EnableNonClientDpiScaling));
}

// Decrements only while the count is above zero, so an extra FreeLibrary fails with
// ERROR_INVALID_HANDLE instead of driving the count negative.
extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(ProcessModuleState().mutex);
  if (module != kUser32Module || ProcessModuleState().user32_references == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --ProcessModuleState().user32_references;
  return TRUE;
}
