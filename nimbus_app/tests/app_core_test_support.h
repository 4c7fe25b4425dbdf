// Test helpers for the app core support modules: a scratch directory that
// is removed afterwards, and a scoped change of the current directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temporary_directory.h"

namespace nimbus {
namespace testing_support {

// A fresh directory under the system's temporary folder, removed with all
// its contents on destruction. Paths are UTF-8, joined with "/".
class ScratchDir {
 public:
  ScratchDir()
      : directory_("nimbus_app"), path_(platform_testing::Utf8PathText(directory_.path())) {}

  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

  // Writes `content` to the file `name` in this directory. A name that is
  // not UTF-8 cannot exist where file names are UTF-16 (Windows): there,
  // nothing is written.
  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::path path;
    try {
      path = PathOf(Join(name));
    } catch (const std::filesystem::filesystem_error&) {
      return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }

  // The filesystem path of a UTF-8 path text.
  static std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(
        std::u8string(utf8.begin(), utf8.end()));
  }

 private:
  const platform_testing::TemporaryDirectory directory_;
  const std::string path_;
};

// Changes the current directory for its lifetime.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(ScratchDir::PathOf(path));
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
