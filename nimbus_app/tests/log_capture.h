// Test support: records every log message while alive, instead of printing
// it (and instead of ending the process on assert-level messages).
//
// Header-only so the test folders of several libraries can share it. The
// capture is thread-safe: messages may arrive from any thread while the test
// reads them; every accessor returns a copy taken under the lock.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "nimbus_app/log.h"

namespace nimbus {
namespace testing {

class LogCapture {
 public:
  struct Entry {
    LogLevel level;
    std::string message;

    bool operator==(const Entry& other) const {
      return level == other.level && message == other.message;
    }
    // Printed as "LEVEL: message" in test failure output.
    friend std::ostream& operator<<(std::ostream& os, const Entry& entry) {
      return os << LogLevelPrefix(entry.level) << entry.message;
    }
  };

  // Installs the capturing callback, then lets every level through, so no
  // message reaches the previous callback in between.
  LogCapture() {
    previous_callback_ = LogGetCallback(&previous_data_);
    previous_level_ = LogGetLevel();
    LogSetCallback(&LogCapture::Capture, this);
    LogSetLevel(kLogLevelVerbose);
  }
  // Restores the previous level first, then the previous callback.
  ~LogCapture() {
    LogSetLevel(previous_level_);
    LogSetCallback(previous_callback_, previous_data_);
  }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every message so far, oldest first.
  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

  // The texts of the messages at `level`, oldest first.
  std::vector<std::string> At(LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const Entry& entry : entries_) {
      if (entry.level == level) texts.push_back(entry.message);
    }
    return texts;
  }

  // Every message as "LEVEL: text" (the level's log prefix), oldest first.
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> prefixed;
    prefixed.reserve(entries_.size());
    for (const Entry& entry : entries_) prefixed.push_back(Prefixed(entry));
    return prefixed;
  }

  // True if some message at `level` equals `message`.
  bool Contains(LogLevel level, const std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.level == level && entry.message == message) return true;
    }
    return false;
  }

  // True if some message, written as "LEVEL: text", equals `prefixed`.
  bool Contains(const std::string& prefixed) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
      if (Prefixed(entry) == prefixed) return true;
    }
    return false;
  }

  int CountAtLevel(LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Entry& entry : entries_) count += entry.level == level;
    return count;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  static void Capture(LogLevel level, const char* message, void* data) {
    auto* self = static_cast<LogCapture*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->entries_.push_back({level, message});
  }

  static std::string Prefixed(const Entry& entry) {
    return std::string(LogLevelPrefix(entry.level)) + entry.message;
  }

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  LogCallback previous_callback_ = nullptr;
  void* previous_data_ = nullptr;
  LogLevel previous_level_ = kLogLevelVerbose;
};

}  // namespace testing
}  // namespace nimbus
