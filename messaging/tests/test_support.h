// Helpers shared by the messaging tests: readable values in failure output,
// hand-written byte messages, and captured standard-error lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"

namespace vireo {

inline void PrintTo(const EncodableValue& value, std::ostream* out) {
  *out << ToDebugString(value);
}

}  // namespace vireo

namespace messaging_test {

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> out;
  for (int byte : bytes) out.push_back(static_cast<std::uint8_t>(byte));
  return out;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Collects what the standard error stream receives while it lives.
class StderrCapture {
 public:
  StderrCapture() { testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    if (!taken_) testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> TakeLines() {
    taken_ = true;
    return SplitLines(testing::internal::GetCapturedStderr());
  }

 private:
  bool taken_ = false;
};

}  // namespace messaging_test
