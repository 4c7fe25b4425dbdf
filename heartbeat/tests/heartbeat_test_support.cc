/*
 * Implements the shared test helpers: ScopedDataHome makes its temporary directory the per-user
 * data folder while it lives, RecordingLogger formats each message and appends it under its mutex,
 * Gate holds passing threads until Open or the wait limit, and the sandbox reads and writes its
 * file through a new store on each call.
 */
#include "heartbeat/tests/heartbeat_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gtest/gtest.h"
#include "nimbus_app/filesystem.h"
#include "platform/testing/bounded_wait.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

ScopedDataHome::ScopedDataHome() : directory_("heartbeat_test") {
  EXPECT_FALSE(root().empty());
  UseFolder(root());
}

ScopedDataHome::~ScopedDataHome() { SetLocalAppDataFolderForTesting(""); }

void ScopedDataHome::UseFolder(const std::filesystem::path& folder) {
  SetLocalAppDataFolderForTesting(platform_testing::Utf8PathText(folder));
}

void RecordingLogger::LogMessageImplV(LogLevel level, const char* format,
                                      va_list args) const {
  char text[1024];
  // Text past 1023 characters is cut off, since the array also keeps the terminating null.
  std::vsnprintf(text, sizeof(text), format, args);
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(std::string(LogLevelPrefix(level)) + text);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path,
                    const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Gate::Pass(const char* what) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate lets a Pass that comes after Open through at once; false means the limit ran out
  // with the gate still shut.
  if (!opened_.wait_for(lock, platform_testing::kWaitLimit,
                        [this] { return open_; })) {
    ADD_FAILURE() << what;
  }
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

StoredHeartbeats HeartbeatFileSandbox::ReadStored() {
  HeartbeatFileStore store(kKey, logger_);
  StoredHeartbeats stored;
  // A failed read is recorded as a failure but still returns a default-constructed
  // StoredHeartbeats.
  EXPECT_TRUE(store.Read(&stored));
  return stored;
}

void HeartbeatFileSandbox::WriteStored(const StoredHeartbeats& stored) {
  HeartbeatFileStore store(kKey, logger_);
  // On failure, ASSERT_TRUE returns only from this helper; the calling test goes on.
  ASSERT_TRUE(store.Write(stored));
}

std::filesystem::path HeartbeatFileSandbox::FilePath() const {
  return data_home_.HeartbeatDirectory() /
         ("heartbeats-" + HeartbeatFileStore::SanitizeKey(kKey));
}

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
