/*
 * Passes the time straight to std::filesystem::last_write_time, which throws filesystem_error when
 * it fails.
 */
#include "heartbeat/tests/file_times.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

void SetLastWriteTime(const std::filesystem::path& path,
                      std::filesystem::file_time_type time) {
  std::filesystem::last_write_time(path, time);
}

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
