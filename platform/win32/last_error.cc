// The calling thread's last error code, as Windows keeps it per thread.

#include <windows.h>

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}  // namespace

extern "C" DWORD WINAPI GetLastError() { return last_error; }
extern "C" void WINAPI SetLastError(DWORD error_code) {
  last_error = error_code;
}
