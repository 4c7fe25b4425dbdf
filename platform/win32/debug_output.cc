#include "platform/win32/debug_output.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "platform/win32/standin_internal.h"

namespace win32_standin {
namespace {

struct DebugOutputLog {
  std::mutex mutex;
  std::vector<std::string> strings;
};

// Never destroyed: logging may run during static destruction.
DebugOutputLog& Log() {
  static auto* log = new DebugOutputLog;
  return *log;
}

}  // namespace

std::vector<std::string> TakeDebugOutput() {
  std::lock_guard<std::mutex> lock(Log().mutex);
  std::vector<std::string> taken;
  taken.swap(Log().strings);
  return taken;
}

}  // namespace win32_standin

extern "C" void OutputDebugStringA(LPCSTR output_string) {
  auto& log = win32_standin::Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Nobody reads the stand-in's output in a normal run: keep only the most
  // recent strings so a long-running process does not grow without bound.
  constexpr std::size_t kMaxKept = 4096;
  if (log.strings.size() == kMaxKept) log.strings.erase(log.strings.begin());
  log.strings.emplace_back(output_string ? output_string : "");
}

extern "C" void OutputDebugStringW(LPCWSTR output_string) {
  std::string text = output_string == nullptr
                         ? std::string()
                         : win32_standin::internal::Utf8ForDisplay(output_string);
  OutputDebugStringA(text.c_str());
}
