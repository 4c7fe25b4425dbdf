// Test helpers for the app core support modules: captured log lines and a
// scratch directory that is removed afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "nimbus_app/log.h"

namespace nimbus {
namespace testing_support {

struct LogLine {
  LogLevel level;
  std::string text;
  bool operator==(const LogLine& other) const {
    return level == other.level && text == other.text;
  }
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& line) {
  return os << LogLevelPrefix(line.level) << line.text;
}

// Captures every message at or above Verbose while alive; restores the
// previous level and callback afterwards.
class CapturedLog {
 public:
  CapturedLog() : previous_level_(LogGetLevel()) {
    previous_callback_ = LogGetCallback(&previous_data_);
    LogSetLevel(kLogLevelVerbose);
    LogSetCallback(&CapturedLog::Capture, this);
  }
  ~CapturedLog() {
    LogSetCallback(previous_callback_, previous_data_);
    LogSetLevel(previous_level_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  // Only the lines at `level`, as text.
  std::vector<std::string> At(LogLevel level) const {
    std::vector<std::string> texts;
    for (const LogLine& line : lines_) {
      if (line.level == level) texts.push_back(line.text);
    }
    return texts;
  }
  void Clear() { lines_.clear(); }

 private:
  static void Capture(LogLevel level, const char* message, void* data) {
    static_cast<CapturedLog*>(data)->lines_.push_back({level, message});
  }

  const LogLevel previous_level_;
  LogCallback previous_callback_ = nullptr;
  void* previous_data_ = nullptr;
  std::vector<LogLine> lines_;
};

// A fresh directory under the system's temporary folder, removed with all
// its contents on destruction.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nimbus_app_XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

  // Writes `content` to the file `name` in this directory.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream file(Join(name), std::ios::binary | std::ios::trunc);
    file << content;
  }

 private:
  std::string path_;
};

// Changes the current directory for its lifetime.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedCurrentDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  const std::filesystem::path previous_;
};

}  // namespace testing_support
}  // namespace nimbus
