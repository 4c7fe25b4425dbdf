/*
 * Tests HeartbeatController against a heartbeat file in the sandbox. It covers once-per-day
 * logging and the thirty-date limit per agent, dates already logged by other agents, and a file
 * that fails to read. It also covers the JSON payload and its gzip-plus-Base64 encoding, and the
 * fetches TakeAllHeartbeats and TakeTodaysHeartbeat with their throttles. The controller's clock
 * is FakeNow, so tests move time by adding to fake_now, and move the day with dates_.Set. Work
 * runs on the controller's worker, so each check of the file comes after WaitForPendingTasks.
 */
#include "heartbeat/heartbeat_controller.h"

#include <atomic>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/tests/failing_file_reader.h"
#include "heartbeat/tests/heartbeat_test_support.h"
#include "nimbus_app/app.h"
#include "nimbus_app/base64.h"
#include "nimbus_app/zlib_wrapper.h"

namespace nimbus {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::FailingFileReader;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

constexpr char kAgent[] = "test-sdk/1.0";
// A generous bound for each wait on the worker, so a slow machine does not fail a test that is not
// about timing.
constexpr uint64_t kTaskTimeoutMs = 10000;

// The test's clock for the fetch throttles, in seconds.
std::atomic<std::time_t> fake_now{1000000};
// Atomic, so the test thread can advance the time while the controller may read it from another
// thread.
std::time_t FakeNow() { return fake_now.load(); }

// Base64 -> gunzip: the payload's JSON text, or "<invalid>".
std::string DecodePayload(const std::string& encoded) {
  std::string compressed;
  if (!Base64Decode(encoded, &compressed)) return "<invalid>";
  // A 64 KiB output buffer, far more than any payload here; plain_size goes in as its capacity and
  // is then used as the length of the text.
  std::vector<Bytef> plain(64 * 1024);
  uLongf plain_size = plain.size();
  ZLib zlib;
  // The payload carries a gzip header around the deflate data, and the round-trip test requires
  // that GzipAndEncode's output decodes this way.
  zlib.SetGzipHeaderMode();
  if (zlib.Uncompress(plain.data(), &plain_size,
                      reinterpret_cast<const Bytef*>(compressed.data()),
                      compressed.size()) != Z_OK) {
    return "<invalid>";
  }
  return std::string(reinterpret_cast<const char*>(plain.data()), plain_size);
}

class HeartbeatControllerTest : public testing::HeartbeatFileSandbox {
 protected:
  void SetUp() override {
    App::RegisterLibrary("test-sdk", "1.0", nullptr);
    // fake_now is a global that earlier tests advanced, so each test starts again from 1000000.
    fake_now = 1000000;
  }
};

TEST_F(HeartbeatControllerTest, LogsOneDatePerDay) {
  HeartbeatController controller(kKey, logger_, dates_, &FakeNow);
  controller.RecordHeartbeat();
  controller.RecordHeartbeat();
  // Both calls only queue work on the worker; waiting makes the file reflect them before it is
  // read back.
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  StoredHeartbeats stored = ReadStored();
  EXPECT_EQ(stored.last_date, "2024-03-09");
  EXPECT_THAT(stored.dates_by_agent,
              ElementsAre(Pair(kAgent, ElementsAre("2024-03-09"))));

  // On a new day the date is appended after the first one, keeping the list oldest first.
  dates_.Set("2024-03-10");
  controller.RecordHeartbeat();
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  stored = ReadStored();
  EXPECT_EQ(stored.last_date, "2024-03-10");
  EXPECT_THAT(stored.dates_by_agent,
              ElementsAre(Pair(kAgent, ElementsAre("2024-03-09",
                                                   "2024-03-10"))));
  EXPECT_THAT(logger_.messages(), IsEmpty());
}

TEST_F(HeartbeatControllerTest, KeepsThirtyMostRecentDatesPerAgent) {
  // One day short of the limit; the next two days reach it and cross it.
  StoredHeartbeats history;
  history.last_date = "2024-01-29";
  std::vector<std::string>& dates = history.dates_by_agent[kAgent];
  for (int day = 1; day <= 29; ++day) {
    char date[16];
    std::snprintf(date, sizeof(date), "2024-01-%02d", day);
    dates.push_back(date);
  }
  // A second agent whose single old date must survive every trim of kAgent's list.
  history.dates_by_agent["other/2"] = {"2023-12-31"};
  WriteStored(history);

  HeartbeatController controller(kKey, logger_, dates_, &FakeNow);
  // With 29 dates stored, day 30 fills the list to exactly 30 with nothing dropped; day 31 still
  // keeps 30 by dropping 2024-01-01, so 2024-01-02 becomes the front.
  const struct {
    const char* today;
    size_t kept;
    const char* oldest;
  } steps[] = {
      {"2024-01-30", 30, "2024-01-01"},
      {"2024-01-31", 30, "2024-01-02"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.today);
    dates_.Set(step.today);
    controller.RecordHeartbeat();
    ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
    StoredHeartbeats stored = ReadStored();
    const std::vector<std::string>& kept = stored.dates_by_agent[kAgent];
    ASSERT_EQ(kept.size(), step.kept);
    EXPECT_EQ(kept.front(), step.oldest);
    EXPECT_EQ(kept.back(), step.today);
    EXPECT_THAT(stored.dates_by_agent["other/2"], ElementsAre("2023-12-31"));
  }
}

TEST_F(HeartbeatControllerTest, DayLoggedByAnotherProcessCounts) {
  // Another process (another user agent) logged today already; also a
  // stored date ahead of ours (clock skew) counts as logged.
  for (const char* stored_last : {"2024-03-09", "2024-03-10"}) {
    // The first pass stores today's date and the second a later one; in both the controller must
    // leave the file byte for byte as written.
    StoredHeartbeats other;
    other.last_date = stored_last;
    other.dates_by_agent["other/2"] = {stored_last};
    WriteStored(other);
    std::string before = ReadFileBytes(FilePath());

    HeartbeatController controller(kKey, logger_, dates_, &FakeNow);
    controller.RecordHeartbeat();
    ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
    EXPECT_EQ(ReadFileBytes(FilePath()), before) << stored_last;
  }
}

TEST_F(HeartbeatControllerTest, FileThatFailsToReadIsLeftAsItWas) {
  // Twenty days of two agents; today's read of the file fails part-way.
  StoredHeartbeats history;
  history.last_date = "2024-03-08";
  for (const char* agent : {kAgent, "other/2"}) {
    for (int day = 1; day <= 20; ++day) {
      char date[16];
      std::snprintf(date, sizeof(date), "2024-02-%02d", day);
      history.dates_by_agent[agent].push_back(date);
    }
  }
  WriteStored(history);
  const std::string before = ReadFileBytes(FilePath());

  // The read gets through half of the file's bytes and then reports an error, so the partial
  // history must not be taken as empty and overwritten.
  FailingFileReader reader(before.size() / 2,
                           FailingFileReader::Failure::kError);
  HeartbeatController controller(kKey, logger_, dates_, &FakeNow, reader);
  controller.RecordHeartbeat();
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  EXPECT_EQ(ReadFileBytes(FilePath()), before);
  // Exactly one message, from the store's failed read; the controller adds none of its own.
  EXPECT_THAT(logger_.messages(), ElementsAre(HasSubstr("Failed to read '")));

  // Nothing was taken as logged: once the file reads again, today goes on
  // top of the history.
  reader.set_failing(false);
  // New streams now read the whole file, so today is appended to kAgent's 20 dates, giving 21, and
  // other/2's dates are kept unchanged.
  controller.RecordHeartbeat();
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  StoredHeartbeats after = ReadStored();
  EXPECT_EQ(after.last_date, "2024-03-09");
  EXPECT_EQ(after.dates_by_agent[kAgent].size(), 21u);
  EXPECT_EQ(after.dates_by_agent[kAgent].back(), "2024-03-09");
  EXPECT_EQ(after.dates_by_agent["other/2"], history.dates_by_agent["other/2"]);
}

TEST(HeartbeatPayloadTest, BuildsCompactJsonInAgentOrder) {
  StoredHeartbeats stored;
  stored.last_date = "2024-03-09";
  // Inserted out of order on purpose: the map orders agents by name, so the JSON lists a-agent/1
  // first.
  stored.dates_by_agent["b-agent/2 with a long name"] = {"2024-03-09"};
  stored.dates_by_agent["a-agent/1"] = {"2024-03-01", "2024-03-02"};
  EXPECT_EQ(HeartbeatController::BuildHeartbeatPayload(stored),
            "{\"heartbeats\":["
            "{\"agent\":\"a-agent/1\",\"dates\":[\"2024-03-01\","
            "\"2024-03-02\"]},"
            "{\"agent\":\"b-agent/2 with a long name\",\"dates\":["
            "\"2024-03-09\"]}],"
            "\"version\":\"2\"}");
  // An empty record still produces the heartbeats array and the version field.
  EXPECT_EQ(HeartbeatController::BuildHeartbeatPayload(StoredHeartbeats()),
            "{\"heartbeats\":[],\"version\":\"2\"}");
}

TEST(HeartbeatPayloadTest, GzipAndEncodeRoundTripsAndCapsTheLength) {
  std::string json = "{\"heartbeats\":[],\"version\":\"2\"}";
  std::string encoded = HeartbeatController::GzipAndEncode(json);
  // The encoded text must contain none of +, / and =, yet DecodePayload's Base64Decode must still
  // read it back.
  EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
  EXPECT_EQ(DecodePayload(encoded), json);
  EXPECT_EQ(DecodePayload(HeartbeatController::GzipAndEncode("")), "");

  // Text that does not compress: 800 bytes give more than 1024 characters.
  std::string noise;
  // A fixed seed and the high byte of each state give the same pseudo-random bytes on every run,
  // bytes that gzip cannot shrink.
  uint32_t state = 12345;
  for (int i = 0; i < 800; ++i) {
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(state >> 24));
  }
  EXPECT_EQ(HeartbeatController::GzipAndEncode(noise), "");
}

TEST_F(HeartbeatControllerTest, TakeAllHeartbeatsEmptiesTheFileOncePerDay) {
  StoredHeartbeats stored;
  stored.last_date = "2024-03-09";
  stored.dates_by_agent["b/2"] = {"2024-03-08"};
  stored.dates_by_agent["a/1"] = {"2024-03-07", "2024-03-09"};
  WriteStored(stored);

  HeartbeatController controller(kKey, logger_, dates_, &FakeNow);
  std::string payload = controller.TakeAllHeartbeats();
  EXPECT_EQ(DecodePayload(payload),
            "{\"heartbeats\":["
            "{\"agent\":\"a/1\",\"dates\":[\"2024-03-07\",\"2024-03-09\"]},"
            "{\"agent\":\"b/2\",\"dates\":[\"2024-03-08\"]}],"
            "\"version\":\"2\"}");
  StoredHeartbeats after = ReadStored();
  EXPECT_EQ(after.last_date, "2024-03-09");  // kept: today stays logged
  EXPECT_THAT(after.dates_by_agent, IsEmpty());

  // Refill. After 30 seconds, but on the day of a successful flush: still
  // nothing, and today's heartbeat cannot be taken either.
  WriteStored(stored);
  // Kept so the test can show that the refused fetches below leave the refilled file untouched.
  std::string refilled = ReadFileBytes(FilePath());
  fake_now += 30;
  EXPECT_EQ(controller.TakeAllHeartbeats(), "");
  EXPECT_EQ(controller.TakeTodaysHeartbeat(), "");
  // Waits in case a fetch queued work on the worker, so the byte comparison sees its result.
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  EXPECT_EQ(ReadFileBytes(FilePath()), refilled);

  // On the next day, within 30 seconds of the last fetch that went ahead,
  // the fetch does not even look at the file; at 30 seconds it takes it.
  dates_.Set("2024-03-10");
  // fake_now is now 1000059, 29 s after the fetch at 1000030 that passed the throttle; at 1000060
  // the gap reaches 30 s and the fetch goes ahead, so the limit is inclusive.
  fake_now += 29;
  EXPECT_EQ(controller.TakeAllHeartbeats(), "");
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  EXPECT_EQ(ReadFileBytes(FilePath()), refilled);
  fake_now += 1;
  // Compared after decoding: the refilled record is the same as the first one, so its JSON must
  // match the first payload.
  EXPECT_EQ(DecodePayload(controller.TakeAllHeartbeats()),
            DecodePayload(payload));
  EXPECT_THAT(ReadStored().dates_by_agent, IsEmpty());
}

TEST_F(HeartbeatControllerTest, TakeTodaysHeartbeatRemovesTodaysDate) {
  StoredHeartbeats stored;
  stored.last_date = "2024-03-09";
  stored.dates_by_agent["a/1"] = {"2024-03-08"};
  stored.dates_by_agent["b/2"] = {"2024-03-09", "2024-03-07"};
  stored.dates_by_agent["c/3"] = {"2024-03-09"};
  WriteStored(stored);

  HeartbeatController controller(kKey, logger_, dates_, &FakeNow);
  // Both b/2 and c/3 hold today's date; only b/2, which comes first in the map, is returned, and
  // only its 2024-03-09 is removed, even though it is not last in its list.
  EXPECT_EQ(controller.TakeTodaysHeartbeat(), "b/2");
  StoredHeartbeats after = ReadStored();
  EXPECT_THAT(after.dates_by_agent,
              ElementsAre(Pair("a/1", ElementsAre("2024-03-08")),
                          Pair("b/2", ElementsAre("2024-03-07")),
                          Pair("c/3", ElementsAre("2024-03-09"))));

  // Throttled, then done for today.
  EXPECT_EQ(controller.TakeTodaysHeartbeat(), "");
  fake_now += 30;
  EXPECT_EQ(controller.TakeTodaysHeartbeat(), "");
  // c/3's date for today is never taken: after one agent has been handed out, later calls return
  // empty.
  EXPECT_THAT(ReadStored().dates_by_agent["c/3"], ElementsAre("2024-03-09"));
}

TEST_F(HeartbeatControllerTest, EmptyOrInvalidFileGivesNothingAndStays) {
  // An empty file, and eleven bytes that are not a valid heartbeat buffer; both read as an empty
  // record, so there is nothing to send and nothing to rewrite.
  for (const std::string& bytes :
       {std::string(), std::string("\x08\x00\x00\x00garbage", 11)}) {
    // A fresh controller for each case, so the first case's fetch cannot throttle the second case
    // or mark its day as done.
    HeartbeatController controller(kKey, logger_, dates_, &FakeNow);
    WriteFileBytes(FilePath(), bytes);
    EXPECT_EQ(controller.TakeAllHeartbeats(), "");
    EXPECT_EQ(controller.TakeTodaysHeartbeat(), "");
    ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
    EXPECT_EQ(ReadFileBytes(FilePath()), bytes);
  }
}

// A date provider that holds the worker until the test lets it go.
class GatedDateProvider : public DateProvider {
 public:
  std::string Today() const override {
    gate_.Pass("the worker waited in vain for the test to open the date "
               "provider");
    return "2024-03-09";
  }
  void Open() { gate_.Open(); }

 private:
  testing::Gate gate_;
};

TEST_F(HeartbeatControllerTest, FetchGivesUpAfterItsWaitButTheTaskRuns) {
  StoredHeartbeats stored;
  stored.last_date = "2024-03-09";
  stored.dates_by_agent["a/1"] = {"2024-03-09"};
  WriteStored(stored);

  GatedDateProvider gate;
  // The gate stalls the worker inside Today, so the fetch's own wait runs out before the task can
  // finish.
  HeartbeatController controller(kKey, logger_, gate, &FakeNow);
  EXPECT_EQ(controller.TakeAllHeartbeats(), "");  // after 300 ms
  gate.Open();
  ASSERT_TRUE(controller.WaitForPendingTasks(kTaskTimeoutMs));
  // The late task still emptied the file; its payload went nowhere.
  EXPECT_THAT(ReadStored().dates_by_agent, IsEmpty());
}

TEST_F(HeartbeatControllerTest, DestructionDropsQueuedWork) {
  GatedDateProvider gate;
  {
    HeartbeatController controller(kKey, logger_, gate, &FakeNow);
    // Five heartbeats are queued while the worker is held; the gate opens only just before the
    // controller is destroyed, so some may never start.
    for (int i = 0; i < 5; ++i) controller.RecordHeartbeat();
    gate.Open();
  }
  // Whatever ran, ran whole: the file is either untouched or one record.
  StoredHeartbeats stored = ReadStored();
  EXPECT_LE(stored.dates_by_agent[kAgent].size(), 1u);
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
