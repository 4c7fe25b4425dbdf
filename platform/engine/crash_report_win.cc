// The last-chance exception filter of a scenario test's app.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/engine/crash_report.h"

namespace engine_standin {

namespace {

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return " (access violation)";
    case EXCEPTION_STACK_OVERFLOW:
      return " (stack overflow)";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return " (integer division by zero)";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return " (illegal instruction)";
    case EXCEPTION_PRIV_INSTRUCTION:
      return " (privileged instruction)";
    case EXCEPTION_IN_PAGE_ERROR:
      return " (in-page error)";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return " (misaligned data)";
    case EXCEPTION_BREAKPOINT:
      return " (breakpoint)";
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN, also __fastfail
      return " (stack buffer overrun)";
    default:
      return "";
  }
}

// Runs on the faulting thread with the process in an unknown state: it
// formats into the stack and writes with one system call, taking no lock
// that the fault may have left held (stdio's, the heap's).
LONG WINAPI ReportAndEnd(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  const auto address =
      reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
  char module_name[MAX_PATH] = "?";
  std::uintptr_t offset = address;
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(record->ExceptionAddress),
                         &module)) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const wchar_t* name = path;
      for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/') name = c + 1;
      }
      if (WideCharToMultiByte(CP_UTF8, 0, name, -1, module_name,
                              sizeof(module_name), nullptr, nullptr) == 0) {
        module_name[0] = '?';
        module_name[1] = '\0';
      }
      offset = address - reinterpret_cast<std::uintptr_t>(module);
    }
  }
  char line[MAX_PATH + 160];
  const int length = std::snprintf(
      line, sizeof(line),
      "Engine stand-in: the app crashed: exception 0x%08lX%s at %s+0x%llx\n",
      static_cast<unsigned long>(record->ExceptionCode),
      ExceptionName(record->ExceptionCode), module_name,
      static_cast<unsigned long long>(offset));
  if (length > 0) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line,
              static_cast<DWORD>(length < static_cast<int>(sizeof(line))
                                     ? length
                                     : sizeof(line) - 1),
              &written, nullptr);
  }
  // The process ends with the exception's code; no debugger is started.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ReportCrashes() { SetUnhandledExceptionFilter(&ReportAndEnd); }

}  // namespace engine_standin
