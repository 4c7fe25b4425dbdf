// Test support: records every log message while alive, instead of printing
// (and instead of ending the process on assert-level messages).
#pragma once

#include <mutex>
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
  };

  // Installs the capturing callback and lets every level through.
  LogCapture();
  // Restores the previous callback and level.
  ~LogCapture();

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  // True if some message at `level` equals `message`.
  bool Contains(LogLevel level, const std::string& message) const;
  int CountAtLevel(LogLevel level) const;
  void Clear();

 private:
  static void Capture(LogLevel level, const char* message, void* data);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  LogCallback previous_callback_;
  void* previous_data_ = nullptr;
  LogLevel previous_level_;
};

}  // namespace testing
}  // namespace nimbus
