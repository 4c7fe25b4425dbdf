/*
 * Tests DrainPendingHeartbeats on controllers whose file reads are slowed or blocked. Each
 * controller gets a ForwardingFileSystem subclass as its last argument, so every read of the file
 * passes through the override. A 200 ms delay must still finish within a long bound. A read held
 * at a gate must make a short drain fail and leave the file's bytes as they were, until the gate
 * opens.
 */
#include "heartbeat/exit_drain.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/tests/forwarding_file_system.h"
#include "heartbeat/tests/heartbeat_test_support.h"
#include "nimbus_app/app.h"

namespace nimbus {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::ReadFileBytes;

constexpr char kDrainAgent[] = "test-sdk/1.0";

// A store on a slow disk: every read opens the file only after 200 ms.
class SlowFileReader : public testing::ForwardingFileSystem {
 public:
  FileStatus OpenForReading(const std::filesystem::path& path,
                            std::unique_ptr<std::istream>* in) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ForwardingFileSystem::OpenForReading(path, in);
  }
};

// A store that hangs: reads wait until the test releases them.
class HungFileReader : public testing::ForwardingFileSystem {
 public:
  FileStatus OpenForReading(const std::filesystem::path& path,
                            std::unique_ptr<std::istream>* in) const override {
    // Blocks the controller's worker here until Release is called, so the heartbeat task cannot
    // read or write the file before the test allows it.
    gate_.Pass("the hung store's read waited in vain for its release");
    return ForwardingFileSystem::OpenForReading(path, in);
  }
  void Release() { gate_.Open(); }

 private:
  testing::Gate gate_;
};

class ExitDrainTest : public testing::HeartbeatFileSandbox {
 protected:
  void SetUp() override { App::RegisterLibrary("test-sdk", "1.0", nullptr); }
};

TEST_F(ExitDrainTest, FinishesTheWorkScheduledBeforeIt) {
  SlowFileReader slow;
  HeartbeatController controller(kKey, logger_, dates_, nullptr, slow);
  controller.RecordHeartbeat();
  // Returns only once the slow logging task has written the file.
  EXPECT_TRUE(DrainPendingHeartbeats(10000));
  EXPECT_THAT(ReadStored().dates_by_agent,
              ElementsAre(Pair(kDrainAgent, ElementsAre("2024-03-09"))));
}

TEST_F(ExitDrainTest, GivesUpOnAHungStoreAfterItsBoundAndLeavesTheFile) {
  StoredHeartbeats before;
  before.last_date = "2024-03-08";
  before.dates_by_agent["old/1"] = {"2024-03-08"};
  WriteStored(before);
  const std::string bytes_before = ReadFileBytes(FilePath());

  HungFileReader hung;
  HeartbeatController controller(kKey, logger_, dates_, nullptr, hung);
  controller.RecordHeartbeat();
  // The 100 ms bound runs out while the read is still held, so the drain returns false and the
  // earlier day's bytes are still in the file.
  EXPECT_FALSE(DrainPendingHeartbeats(100));
  EXPECT_EQ(ReadFileBytes(FilePath()), bytes_before);

  // Opening the gate lets the held task finish, which the second drain with a 10 s bound then
  // waits for and reports as true.
  hung.Release();
  EXPECT_TRUE(DrainPendingHeartbeats(10000))
      << "waited for the released store's task";
}

TEST_F(ExitDrainTest, StartsNoWorkerForAControllerThatScheduledNothing) {
  HeartbeatController idle(kKey, logger_, dates_);
  std::shared_ptr<Semaphore> marker;
  // A controller that never scheduled work returns true with no marker, so a drain with a zero
  // bound has nothing to wait for.
  EXPECT_TRUE(idle.MarkPendingTasks(&marker));
  EXPECT_EQ(marker, nullptr);
  EXPECT_TRUE(DrainPendingHeartbeats(0));
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
