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

struct Apartment {
  int depth = 0;
  DWORD kind = 0;
};

struct ConsoleAndComState {
  std::mutex mutex;
  win32_standin::ConsoleState console;
  bool has_console = false;
  win32_standin::ConsoleCounters counters;
  std::vector<win32_standin::StreamReopen> reopens;
  std::vector<win32_standin::DescriptorDuplication> duplications;
  int com_initialize_count = 0;
  int com_uninitialize_count = 0;
  std::map<std::thread::id, Apartment> apartments;
};

ConsoleAndComState& State() {
  static auto* state = new ConsoleAndComState;
  return *state;
}

}  // namespace

namespace win32_standin {

void SetConsoleState(const ConsoleState& state) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().console = state;
  State().has_console = false;
}

ConsoleCounters GetConsoleCounters() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().counters;
}

bool HasConsole() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().has_console;
}

std::vector<StreamReopen> ConsoleStreamReopens() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().reopens;
}

std::vector<DescriptorDuplication> RecordedDescriptorDuplications() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().duplications;
}

int ComInitializeCount() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().com_initialize_count;
}

int ComUninitializeCount() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().com_uninitialize_count;
}

namespace internal {

void ResetConsoleAndCom() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().console = ConsoleState{};
  State().has_console = false;
  State().counters = ConsoleCounters{};
  State().reopens.clear();
  State().duplications.clear();
  State().com_initialize_count = 0;
  State().com_uninitialize_count = 0;
  State().apartments.clear();
}

}  // namespace internal
}  // namespace win32_standin

extern "C" BOOL WINAPI AttachConsole(DWORD process_id) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ++State().counters.attach_console_calls;
  if (State().has_console) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (process_id != ATTACH_PARENT_PROCESS || !State().console.parent_console) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  State().has_console = true;
  return TRUE;
}

extern "C" BOOL WINAPI AllocConsole() {
  std::lock_guard<std::mutex> lock(State().mutex);
  ++State().counters.alloc_console_calls;
  if (State().has_console) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!State().console.alloc_console_succeeds) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  State().has_console = true;
  return TRUE;
}

extern "C" BOOL WINAPI IsDebuggerPresent() {
  std::lock_guard<std::mutex> lock(State().mutex);
  ++State().counters.is_debugger_present_calls;
  return State().console.debugger_present ? TRUE : FALSE;
}

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD co_init) {
  std::lock_guard<std::mutex> lock(State().mutex);
  ++State().com_initialize_count;
  if (reserved != nullptr) return E_INVALIDARG;
  DWORD kind = co_init & COINIT_APARTMENTTHREADED;
  Apartment& apartment = State().apartments[std::this_thread::get_id()];
  if (apartment.depth > 0 && apartment.kind != kind) return RPC_E_CHANGED_MODE;
  apartment.kind = kind;
  return apartment.depth++ == 0 ? S_OK : S_FALSE;
}

extern "C" void WINAPI CoUninitialize() {
  std::lock_guard<std::mutex> lock(State().mutex);
  ++State().com_uninitialize_count;
  auto it = State().apartments.find(std::this_thread::get_id());
  if (it != State().apartments.end() && --it->second.depth <= 0) {
    State().apartments.erase(it);
  }
}

extern "C" errno_t freopen_s(FILE** new_stream, const char* file_name,
                             const char* mode, FILE* stream) {
  if (new_stream == nullptr || file_name == nullptr || mode == nullptr ||
      stream == nullptr) {
    return EINVAL;
  }
  if (std::strcmp(file_name, "CONOUT$") != 0) {
    *new_stream = std::freopen(file_name, mode, stream);
    return *new_stream != nullptr ? 0 : errno;
  }
  // The console is simulated: the stream stays what it is, so a test's own
  // output is not taken away, and the attempt is recorded.
  std::lock_guard<std::mutex> lock(State().mutex);
  win32_standin::StreamReopen reopen;
  reopen.fd = fileno(stream);
  reopen.file_name = file_name;
  reopen.mode = mode;
  errno_t result = 0;
  if (!State().has_console) {
    result = EBADF;
  } else if (State().console.console_reopen_fails) {
    result = EIO;
  }
  reopen.succeeded = result == 0;
  State().reopens.push_back(reopen);
  *new_stream = result == 0 ? stream : nullptr;
  return result;
}

extern "C" int _fileno(FILE* stream) { return fileno(stream); }

extern "C" int _dup2(int source_fd, int target_fd) {
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().has_console && (target_fd == 1 || target_fd == 2)) {
      // Pointing the standard descriptors at the simulated console would
      // really redirect the test runner's output; record it instead.
      State().duplications.push_back({source_fd, target_fd});
      return 0;
    }
  }
  return dup2(source_fd, target_fd) == -1 ? -1 : 0;
}
