// The exit drain in a whole process: a program that returns from main right
// after logging a heartbeat (tests/programs/exit_drain_program.cc).
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/exit_drain.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/tests/heartbeat_test_support.h"
#include "nimbus_app/filesystem.h"
#include "nimbus_app/logger.h"
#include "platform/testing/temporary_directory.h"

namespace nimbus {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::ReadFileBytes;

// Runs the program in `mode` over `folder`; its exit status, or -1.
int RunProgram(const std::filesystem::path& folder, const char* mode) {
  const std::string command = std::string("'") + EXIT_DRAIN_PROGRAM + "' '" +
                              folder.string() + "' " + mode;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path HeartbeatFile(const std::filesystem::path& folder) {
  return folder / "nimbus-heartbeat" / "heartbeats-pkgexit";
}

TEST(ExitDrainProcessTest, HeartbeatLoggedJustBeforeTheEndIsWritten) {
  const platform_testing::TemporaryDirectory folder;
  ASSERT_EQ(RunProgram(folder.path(), "slow"), 0);
  const std::string bytes = ReadFileBytes(HeartbeatFile(folder.path()));
  StoredHeartbeats stored;
  ASSERT_TRUE(HeartbeatFileStore::Parse(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
      &stored))
      << "the heartbeat file is missing or empty";
  EXPECT_EQ(stored.last_date, "2024-03-09");
  EXPECT_THAT(stored.dates_by_agent,
              ElementsAre(Pair("exit-test/1.0", ElementsAre("2024-03-09"))));
}

TEST(ExitDrainProcessTest, HungStoreDoesNotKeepTheProgramAlive) {
  const platform_testing::TemporaryDirectory folder;
  // An earlier day's record, which the program must leave as it was.
  SetLocalAppDataFolderForTesting(
      platform_testing::Utf8PathText(folder.path()));
  {
    HeartbeatFileStore store("pkg.exit", SystemLogger::Get());
    StoredHeartbeats earlier;
    earlier.last_date = "2024-03-08";
    earlier.dates_by_agent["exit-test/1.0"] = {"2024-03-08"};
    ASSERT_TRUE(store.Write(earlier));
  }
  SetLocalAppDataFolderForTesting("");
  const std::string bytes_before = ReadFileBytes(HeartbeatFile(folder.path()));
  ASSERT_FALSE(bytes_before.empty());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(folder.path(), "hung"), 0);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The bound, with room for a slow start under a sanitizer.
  EXPECT_LT(waited.count(), static_cast<long long>(kExitDrainMilliseconds) +
                                10000);
  // Never read, so never written: the old file, not a torn one.
  EXPECT_EQ(ReadFileBytes(HeartbeatFile(folder.path())), bytes_before);
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
