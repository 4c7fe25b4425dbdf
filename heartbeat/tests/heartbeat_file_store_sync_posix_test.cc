// The store's flushes as the kernel sees them: fsync of the new file before
// it is renamed over the old one, fsync of the folder after. A file system
// stand-in only sees the store ask for a flush; this program wraps the
// system calls themselves at link time (-Wl,--wrap, heartbeat/CMakeLists.txt),
// so that a flush that never reaches the descriptor is seen too.
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/tests/heartbeat_test_support.h"

namespace {

std::mutex calls_mutex;
std::vector<std::string> calls;  // guarded by calls_mutex

void Note(std::string call) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  calls.push_back(std::move(call));
}

// The file name an open descriptor stands for, from /proc.
std::string FileNameOf(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(link.c_str(), target, sizeof(target) - 1);
  if (size < 0) return "(descriptor " + std::to_string(fd) + ")";
  return std::filesystem::path(std::string(target, size)).filename().string();
}

}  // namespace

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);

int __wrap_fsync(int fd) {
  Note("fsync " + FileNameOf(fd));
  return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
  namespace fs = std::filesystem;
  Note("rename " + fs::path(from).filename().string() + " over " +
       fs::path(to).filename().string());
  return __real_rename(from, to);
}
}  // extern "C"

namespace nimbus {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing::RecordingLogger;
using testing::ScopedDataHome;

TEST(HeartbeatFileStoreSyncTest, NewFileReachesTheDiskBeforeItReplacesTheOld) {
  ScopedDataHome data_home;
  RecordingLogger logger;
  HeartbeatFileStore store("app", logger);
  StoredHeartbeats stored;
  stored.last_date = "2024-05-01";
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.clear();
  }
  ASSERT_TRUE(store.Write(stored));

  std::vector<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    seen = calls;
  }
  // "<file name>.<16 hex digits>.tmp" written, flushed, moved into place;
  // then the folder that holds the move.
  const std::string temporary = "heartbeats-app\\.[0-9a-f]{16}\\.tmp";
  EXPECT_THAT(seen, ElementsAre(MatchesRegex("fsync " + temporary),
                                MatchesRegex("rename " + temporary +
                                             " over heartbeats-app"),
                                "fsync nimbus-heartbeat"));
  // The flushed file is the one renamed.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].substr(7, seen[0].size() - 6), seen[0].substr(6));
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
