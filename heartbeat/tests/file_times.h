// Sets a file's or a folder's last write time, for tests of what the store
// does with old files. Throws std::filesystem::filesystem_error on failure.
#pragma once

#include <filesystem>

namespace nimbus {
namespace heartbeat {
namespace testing {

void SetLastWriteTime(const std::filesystem::path& path,
                      std::filesystem::file_time_type time);

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
