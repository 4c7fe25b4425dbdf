// What Windows allows where the heartbeat file belongs, beside a file and a
// folder (heartbeat_file_store_test.cc): no pipe or device can stand there
// without a link, but another program may hold the file open without
// sharing it. Opening it then fails at once; it is not taken for something
// other than a file, and nothing waits for it.
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#include <windows.h>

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

TEST(HeartbeatFileStoreWinTest, FileHeldWithoutSharingFailsAtOnce) {
  ScopedDataHome data_home;
  RecordingLogger logger;
  StoredHeartbeats stored;
  stored.last_date = "2024-05-01";
  std::string bytes;
  {
    HeartbeatFileStore plain("app", logger);
    ASSERT_TRUE(plain.Write(stored));
    bytes = ReadFileBytes(plain.path());
  }
  const std::filesystem::path path =
      data_home.HeartbeatDirectory() / "heartbeats-app";
  const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  HeartbeatFileStore store("app", logger);
  StoredHeartbeats read;
  EXPECT_FALSE(store.Read(&read));
  CloseHandle(held);
  const std::string path_text = store.path().string();
  EXPECT_THAT(logger.messages(),
              ElementsAre("ERROR: Unable to open '" + path_text + "'.",
                          "ERROR: Unable to open '" + path_text +
                              "' for reading."));

  // Released, the same store reads the file as it was.
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-01");
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
