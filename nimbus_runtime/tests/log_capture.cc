/*
 * Captures log output for tests. The constructor installs Capture as the log callback at the most
 * verbose level; the destructor restores the previous callback, its data and the level. Entries
 * sit behind a mutex, since callbacks may log from other threads.
 */
#include "nimbus_runtime/tests/log_capture.h"

namespace nimbus {
namespace testing {

LogCapture::LogCapture() {
  previous_callback_ = LogGetCallback(&previous_data_);
  previous_level_ = LogGetLevel();
  LogSetCallback(&LogCapture::Capture, this);
  LogSetLevel(kLogLevelVerbose);
}

LogCapture::~LogCapture() {
  LogSetLevel(previous_level_);
  LogSetCallback(previous_callback_, previous_data_);
}

// data is the LogCapture installed in the constructor; each entry keeps its own copy of the
// message text.
void LogCapture::Capture(LogLevel level, const char* message, void* data) {
  auto* self = static_cast<LogCapture*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->entries_.push_back({level, message});
}

// Returns a copy, so callers can iterate without holding the lock.
std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

bool LogCapture::Contains(LogLevel level, const std::string& message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.level == level && entry.message == message) return true;
  }
  return false;
}

int LogCapture::CountAtLevel(LogLevel level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Entry& entry : entries_) count += entry.level == level;
  return count;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace testing
}  // namespace nimbus
