// Shared helpers for the heartbeat tests: a private per-user data folder, a
// date provider the test moves by hand, and a logger that keeps messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_file_store.h"
#include "nimbus_app/logger.h"
#include "platform/testing/temporary_directory.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

// Makes a fresh temporary directory the per-user data folder for the
// lifetime of the object, so nothing reaches the real one.
class ScopedDataHome {
 public:
  ScopedDataHome();
  ~ScopedDataHome();

  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;

  const std::filesystem::path& root() const { return directory_.path(); }
  // Where heartbeat files are kept under this data home.
  std::filesystem::path HeartbeatDirectory() const {
    return root() / "nimbus-heartbeat";
  }

  // Makes `folder` the per-user data folder until this object ends.
  static void UseFolder(const std::filesystem::path& folder);

 private:
  const platform_testing::TemporaryDirectory directory_;
};

// A date provider whose date the test sets; safe to read from the worker.
class FakeDateProvider : public DateProvider {
 public:
  explicit FakeDateProvider(std::string today) : today_(std::move(today)) {}

  std::string Today() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return today_;
  }
  void Set(std::string today) {
    std::lock_guard<std::mutex> lock(mutex_);
    today_ = std::move(today);
  }

 private:
  mutable std::mutex mutex_;
  std::string today_;
};

// Holds the threads that pass it (a worker inside a task) until the test
// opens it. A thread held past the tests' wait limit fails the test with
// what it waited for, and goes on.
class Gate {
 public:
  // REQUIRES: `what` says what the held thread waits for.
  void Pass(const char* what) const;
  void Open();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// Keeps every message it is given (with its level prefix), thread-safe.
class RecordingLogger : public LoggerBase {
 public:
  void SetLogLevel(LogLevel level) override { level_ = level; }
  LogLevel GetLogLevel() const override { return level_; }

  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  void LogMessageImplV(LogLevel level, const char* format,
                       va_list args) const override;

  std::atomic<LogLevel> level_{kLogLevelVerbose};
  mutable std::mutex mutex_;
  mutable std::vector<std::string> messages_;
};

// A fixture for tests of code over one heartbeat file: a private data home,
// a logger and a date provider for the code under test, and direct access
// to the file (key kKey) to arrange and inspect it.
class HeartbeatFileSandbox : public ::testing::Test {
 protected:
  static constexpr char kKey[] = "pkg.app";

  StoredHeartbeats ReadStored();
  void WriteStored(const StoredHeartbeats& stored);
  std::filesystem::path FilePath() const;

  ScopedDataHome data_home_;
  RecordingLogger logger_;
  FakeDateProvider dates_{"2024-03-09"};
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes);

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
