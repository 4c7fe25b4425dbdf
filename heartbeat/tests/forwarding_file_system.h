// A FileSystem for tests that passes every call on to the platform's own
// (DefaultFileSystem); a test overrides the calls it wants to slow down,
// fail or watch. Header only, so that test programs can use it too.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>

#include "heartbeat/file_system.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

class ForwardingFileSystem : public FileSystem {
 public:
  FileStatus OpenForReading(const std::filesystem::path& path,
                            std::unique_ptr<std::istream>* in) const override {
    return DefaultFileSystem().OpenForReading(path, in);
  }
  FileStatus Touch(const std::filesystem::path& path) const override {
    return DefaultFileSystem().Touch(path);
  }
  FileStatus Inspect(const std::filesystem::path& path) const override {
    return DefaultFileSystem().Inspect(path);
  }
  std::unique_ptr<WritableFile> CreateNewFile(
      const std::filesystem::path& path) const override {
    return DefaultFileSystem().CreateNewFile(path);
  }
  bool Rename(const std::filesystem::path& from,
              const std::filesystem::path& to) const override {
    return DefaultFileSystem().Rename(from, to);
  }
  bool SyncDirectory(const std::filesystem::path& directory) const override {
    return DefaultFileSystem().SyncDirectory(directory);
  }
};

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
