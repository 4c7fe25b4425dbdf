// A fresh directory of its own under the system's temporary folder, for
// tests of both platforms: its name is random, so tests running side by side
// (in one process or several) never share one. Removed with everything in
// it on destruction.
#pragma once

#include <filesystem>
#include <string>

namespace platform_testing {

// `path` as UTF-8 text with "/" between its parts, the form the app core's
// path texts take on every platform.
std::string Utf8PathText(const std::filesystem::path& path);

class TemporaryDirectory {
 public:
  // `prefix` starts the directory's name. The path is empty if no directory
  // could be made (the test then fails on its first use of it).
  explicit TemporaryDirectory(const std::string& prefix = "test");
  ~TemporaryDirectory();

  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace platform_testing
