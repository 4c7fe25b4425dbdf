#include "nimbus_app/log.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nimbus_app/assert.h"
#include "nimbus_runtime/mutex.h"

namespace nimbus {
namespace {

constexpr const char* kLevelPrefixes[] = {
    "VERBOSE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "ASSERT: ",
};

// Capacity handed to the formatter: 510 characters and the terminator.
constexpr std::size_t kMessageCapacity = 511;
constexpr std::size_t kMessageBufferSize = 512;
constexpr std::size_t kPlatformBufferSize = 1024;

// The level is read by logger objects outside the log mutex, so it is
// atomic; the callback and its data change together under the log mutex, so
// a callback never runs with another callback's data.
std::atomic<LogLevel> g_log_level{kLogLevelInfo};
LogCallback g_log_callback = DefaultLogCallback;
void* g_log_callback_data = nullptr;

// The log mutex is created on first use, which is during static
// initialisation at the latest (see below), and never destroyed so that
// logging keeps working during static destruction.
Mutex& LogMutex() {
  static Mutex* mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}
const bool g_log_mutex_created = (LogMutex(), true);

char g_message_buffer[kMessageBufferSize];

Mutex& PlatformOutputMutex() {
  static Mutex* mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}
const bool g_platform_mutex_created = (PlatformOutputMutex(), true);

char g_platform_buffer[kPlatformBufferSize];

}  // namespace

const char* LogLevelPrefix(LogLevel level) {
  if (level < kLogLevelVerbose || level > kLogLevelAssert) return "";
  return kLevelPrefixes[level];
}

void LogSetLevel(LogLevel level) {
  g_log_level.store(level, std::memory_order_relaxed);
}

LogLevel LogGetLevel() { return g_log_level.load(std::memory_order_relaxed); }

void LogSetCallback(LogCallback callback, void* callback_data) {
  LockGuard lock(LogMutex());
  g_log_callback_data = callback_data;
  g_log_callback = callback ? callback : DefaultLogCallback;
}

LogCallback LogGetCallback(void** callback_data) {
  NIMBUS_ASSERT(callback_data);
  LockGuard lock(LogMutex());
  if (callback_data) *callback_data = g_log_callback_data;
  return g_log_callback;
}

void LogMessageV(LogLevel level, const char* format, va_list args) {
  LockGuard lock(LogMutex());
  if (level < LogGetLevel()) return;
  std::vsnprintf(g_message_buffer, kMessageCapacity, format, args);
  g_log_callback(level, g_message_buffer, g_log_callback_data);
}

void LogMessage(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define NIMBUS_DEFINE_LEVEL_LOGGER(function, level) \
  void function(const char* format, ...) {          \
    va_list args;                                   \
    va_start(args, format);                         \
    LogMessageV(level, format, args);               \
    va_end(args);                                   \
  }

NIMBUS_DEFINE_LEVEL_LOGGER(LogDebug, kLogLevelDebug)
NIMBUS_DEFINE_LEVEL_LOGGER(LogInfo, kLogLevelInfo)
NIMBUS_DEFINE_LEVEL_LOGGER(LogWarning, kLogLevelWarning)
NIMBUS_DEFINE_LEVEL_LOGGER(LogError, kLogLevelError)
NIMBUS_DEFINE_LEVEL_LOGGER(LogAssert, kLogLevelAssert)

#undef NIMBUS_DEFINE_LEVEL_LOGGER

namespace {

void LogToPlatformWithArgs(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogToPlatform(level, format, args);
  va_end(args);
}

}  // namespace

void DefaultLogCallback(LogLevel level, const char* message,
                        void* /*callback_data*/) {
  LogToPlatformWithArgs(level, "%s", message);
  if (level == kLogLevelAssert) {
    std::fflush(stdout);
    std::abort();
  }
}

void LogToPlatform(LogLevel level, const char* format, va_list args) {
  const char* prefix = LogLevelPrefix(level);
  // The message is formatted twice (standard output, debugger buffer), so
  // each pass needs its own copy of the arguments.
  va_list debugger_args;
  va_copy(debugger_args, args);

  std::printf("%s", prefix);
  std::vprintf(format, args);
  std::printf("\n");

  {
    LockGuard lock(PlatformOutputMutex());
    const std::size_t prefix_length = std::strlen(prefix);
    std::memcpy(g_platform_buffer, prefix, prefix_length);
    std::vsnprintf(g_platform_buffer + prefix_length,
                   kPlatformBufferSize - 1 - prefix_length, format,
                   debugger_args);
    g_platform_buffer[kPlatformBufferSize - 1] = '\0';
    OutputDebugStringA(g_platform_buffer);
  }
  va_end(debugger_args);
}

}  // namespace nimbus
