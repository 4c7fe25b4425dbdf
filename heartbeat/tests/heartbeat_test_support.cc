#include "heartbeat/tests/heartbeat_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gtest/gtest.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

ScopedDataHome::ScopedDataHome() {
  if (const char* previous = std::getenv("XDG_DATA_HOME")) {
    previous_ = previous;
    had_previous_ = true;
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "heartbeat_test.XXXXXX")
          .string();
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  root_ = pattern;
  setenv("XDG_DATA_HOME", root_.c_str(), /*overwrite=*/1);
}

ScopedDataHome::~ScopedDataHome() {
  if (had_previous_) {
    setenv("XDG_DATA_HOME", previous_.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void RecordingLogger::LogMessageImplV(LogLevel level, const char* format,
                                      va_list args) const {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(std::string(LogLevelPrefix(level)) + text);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
