// Console, debugger and COM bookkeeping, and the C runtime's stream
// functions that the console code uses (freopen_s, _dup2, _fileno).

#include <io.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/win32_control.h"

namespace {

// Per-thread COM nesting: depth counts CoInitializeEx calls that succeeded and were not yet
// matched by CoUninitialize, and kind keeps only the COINIT_APARTMENTTHREADED bit of the call that
// opened the apartment.
struct Apartment {
  int depth = 0;
  DWORD kind = 0;
};

// A single mutex guards every field below, and each function in this file holds it while it reads
// or writes them.
struct ConsoleAndComState {
  std::mutex mutex;
  win32_standin::ConsoleState console;
  // Set only by a successful AttachConsole or AllocConsole and cleared by SetConsoleState and the
  // reset; freopen_s on "CONOUT$" and _dup2 behave differently while it is true.
  bool has_console = false;
  win32_standin::ConsoleCounters counters;
  std::vector<win32_standin::StreamReopen> reopens;
  std::vector<win32_standin::DescriptorDuplication> duplications;
  int com_initialize_count = 0;
  int com_uninitialize_count = 0;
  // Keyed by the calling thread; an entry is erased once its depth falls back to zero.
  std::map<std::thread::id, Apartment> apartments;
};

ConsoleAndComState& ProcessConsoleAndComState() {
  // Allocated once and never deleted, so the state stays usable during static destruction.
  static auto* state = new ConsoleAndComState;
  return *state;
}

}  // namespace

namespace win32_standin {

// Replacing the configuration also detaches, so a console gained earlier must be attached or
// allocated again.
void SetConsoleState(const ConsoleState& state) {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  ProcessConsoleAndComState().console = state;
  ProcessConsoleAndComState().has_console = false;
}

ConsoleCounters GetConsoleCounters() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  return ProcessConsoleAndComState().counters;
}

bool HasConsole() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  return ProcessConsoleAndComState().has_console;
}

std::vector<StreamReopen> ConsoleStreamReopens() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  return ProcessConsoleAndComState().reopens;
}

std::vector<DescriptorDuplication> RecordedDescriptorDuplications() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  return ProcessConsoleAndComState().duplications;
}

int ComInitializeCount() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  return ProcessConsoleAndComState().com_initialize_count;
}

int ComUninitializeCount() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  return ProcessConsoleAndComState().com_uninitialize_count;
}

namespace internal {

// Apartments of threads that are still running are dropped too, so their next CoInitializeEx
// starts again at depth 0 and returns S_OK.
void ResetConsoleAndCom() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  ProcessConsoleAndComState().console = ConsoleState{};
  ProcessConsoleAndComState().has_console = false;
  ProcessConsoleAndComState().counters = ConsoleCounters{};
  ProcessConsoleAndComState().reopens.clear();
  ProcessConsoleAndComState().duplications.clear();
  ProcessConsoleAndComState().com_initialize_count = 0;
  ProcessConsoleAndComState().com_uninitialize_count = 0;
  ProcessConsoleAndComState().apartments.clear();
}

}  // namespace internal
}  // namespace win32_standin

extern "C" BOOL WINAPI AttachConsole(DWORD process_id) {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  // Counted before any check, so failed calls count as well.
  ++ProcessConsoleAndComState().counters.attach_console_calls;
  if (ProcessConsoleAndComState().has_console) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only attaching to the parent succeeds, and only when the configuration says a parent console
  // exists; any other process id fails with ERROR_INVALID_HANDLE.
  if (process_id != ATTACH_PARENT_PROCESS || !ProcessConsoleAndComState().console.parent_console) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ProcessConsoleAndComState().has_console = true;
  return TRUE;
}

extern "C" BOOL WINAPI AllocConsole() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  ++ProcessConsoleAndComState().counters.alloc_console_calls;
  if (ProcessConsoleAndComState().has_console) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Both failures report ERROR_ACCESS_DENIED, so GetLastError cannot tell them apart.
  if (!ProcessConsoleAndComState().console.alloc_console_succeeds) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ProcessConsoleAndComState().has_console = true;
  return TRUE;
}

extern "C" BOOL WINAPI IsDebuggerPresent() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  ++ProcessConsoleAndComState().counters.is_debugger_present_calls;
  return ProcessConsoleAndComState().console.debugger_present ? TRUE : FALSE;
}

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD co_init) {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  // Counted even when the call then fails with E_INVALIDARG or RPC_E_CHANGED_MODE.
  ++ProcessConsoleAndComState().com_initialize_count;
  if (reserved != nullptr) return E_INVALIDARG;
  // Only that one bit selects the kind, so 0x2 gives an apartment-threaded kind and 0x0 a
  // multithreaded one.
  DWORD kind = co_init & COINIT_APARTMENTTHREADED;
  Apartment& apartment = ProcessConsoleAndComState().apartments[std::this_thread::get_id()];
  // A thread that opened an apartment-threaded apartment and then asks for COINIT_MULTITHREADED
  // gets RPC_E_CHANGED_MODE, and its depth and kind stay as they were.
  if (apartment.depth > 0 && apartment.kind != kind) return RPC_E_CHANGED_MODE;
  apartment.kind = kind;
  // The first call on a thread returns S_OK, each nested one S_FALSE; two calls leave depth 2.
  return apartment.depth++ == 0 ? S_OK : S_FALSE;
}

extern "C" void WINAPI CoUninitialize() {
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  ++ProcessConsoleAndComState().com_uninitialize_count;
  auto it = ProcessConsoleAndComState().apartments.find(std::this_thread::get_id());
  // A call from a thread with no entry is only counted.
  if (it != ProcessConsoleAndComState().apartments.end() && --it->second.depth <= 0) {
    ProcessConsoleAndComState().apartments.erase(it);
  }
}

extern "C" errno_t freopen_s(FILE** new_stream, const char* file_name,
                             const char* mode, FILE* stream) {
  // On EINVAL, *new_stream is left untouched.
  if (new_stream == nullptr || file_name == nullptr || mode == nullptr ||
      stream == nullptr) {
    return EINVAL;
  }
  // Any other name is reopened for real, outside the lock; on failure the result is errno.
  if (std::strcmp(file_name, "CONOUT$") != 0) {
    *new_stream = std::freopen(file_name, mode, stream);
    return *new_stream != nullptr ? 0 : errno;
  }
  // The console is simulated: the stream stays what it is, so a test's own
  // output is not taken away, and the attempt is recorded.
  std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
  win32_standin::StreamReopen reopen;
  // The recorded descriptor is the stream's current one, for example 1 for stdout.
  reopen.fd = fileno(stream);
  reopen.file_name = file_name;
  reopen.mode = mode;
  errno_t result = 0;
  // Without a console the result is EBADF, otherwise EIO when configured to fail; failed attempts
  // are recorded too, with succeeded false.
  if (!ProcessConsoleAndComState().has_console) {
    result = EBADF;
  } else if (ProcessConsoleAndComState().console.console_reopen_fails) {
    result = EIO;
  }
  reopen.succeeded = result == 0;
  ProcessConsoleAndComState().reopens.push_back(reopen);
  *new_stream = result == 0 ? stream : nullptr;
  // On success the caller gets back the same stream it passed in.
  return result;
}

extern "C" int _fileno(FILE* stream) { return fileno(stream); }

extern "C" int _dup2(int source_fd, int target_fd) {
  {
    // The block scope releases the lock before the real dup2 below runs.
    std::lock_guard<std::mutex> lock(ProcessConsoleAndComState().mutex);
    // Without a console, or for any other target such as 0, the call falls through to dup2.
    if (ProcessConsoleAndComState().has_console && (target_fd == 1 || target_fd == 2)) {
      // Pointing the standard descriptors at the simulated console would
      // really redirect the test runner's output; record it instead.
      ProcessConsoleAndComState().duplications.push_back({source_fd, target_fd});
      return 0;
    }
  }
  // dup2 returns the target descriptor on success; it is turned into 0 here.
  return dup2(source_fd, target_fd) == -1 ? -1 : 0;
}
