// Writes on a full disk, made with the file-size limit of POSIX systems.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/tests/heartbeat_test_support.h"

namespace nimbus {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using testing::ReadFileBytes;
using testing::RecordingLogger;
using testing::ScopedDataHome;

class HeartbeatFileStoreTest : public ::testing::Test {
 protected:
  ScopedDataHome data_home_;
  RecordingLogger logger_;
};

// Lets writes to regular files fail past `limit` bytes (EFBIG instead of a
// signal) for the lifetime of the object.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit) {
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_;
  void (*previous_handler_)(int);
};

TEST_F(HeartbeatFileStoreTest, FailedWriteLeavesThePreviousFileWhole) {
  HeartbeatFileStore store("app", logger_);
  StoredHeartbeats old_record;
  old_record.last_date = "2024-05-01";
  old_record.dates_by_agent["agent/1"] = {"2024-04-30", "2024-05-01"};
  ASSERT_TRUE(store.Write(old_record));
  std::string old_bytes = ReadFileBytes(store.path());

  StoredHeartbeats new_record = old_record;
  new_record.last_date = "2024-05-02";
  new_record.dates_by_agent["agent/1"].push_back("2024-05-02");
  {
    // The disk "fills up" 16 bytes into the new file.
    ScopedFileSizeLimit limit(16);
    EXPECT_FALSE(store.Write(new_record));
  }
  EXPECT_EQ(ReadFileBytes(store.path()), old_bytes);
  StoredHeartbeats read;
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-01");
  EXPECT_THAT(read.dates_by_agent["agent/1"],
              ElementsAre("2024-04-30", "2024-05-01"));

  // No half-written temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(
           data_home_.HeartbeatDirectory())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("heartbeats-app"));

  // Once the disk has room again the next write goes through.
  ASSERT_TRUE(store.Write(new_record));
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-02");
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
