// A program that ends normally right after logging a heartbeat, as an app's
// session does when its window closes at once:
//
//   exit_drain_program <data folder> slow|hung
//
// The heartbeat file is "heartbeats-pkgexit" under <data folder>'s
// "nimbus-heartbeat", the date 2024-03-09. Its store is slow (each read
// opens the file only after 300 ms) or hung (a read never opens it). The
// controller is never destroyed, as an app's is not: what is still pending
// when main returns is the exit drain's to finish, or to give up on.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/tests/forwarding_file_system.h"
#include "nimbus_app/app.h"
#include "nimbus_app/filesystem.h"
#include "nimbus_app/logger.h"

namespace {

class FixedDate : public nimbus::heartbeat::DateProvider {
 public:
  std::string Today() const override { return "2024-03-09"; }
};

class SlowOrHungReader
    : public nimbus::heartbeat::testing::ForwardingFileSystem {
 public:
  explicit SlowOrHungReader(bool hung) : hung_(hung) {}

  nimbus::heartbeat::FileStatus OpenForReading(
      const std::filesystem::path& path,
      std::unique_ptr<std::istream>* in) const override {
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } while (hung_);
    return ForwardingFileSystem::OpenForReading(path, in);
  }

 private:
  const bool hung_;
};

// Reachable for the whole process, as the app registry keeps an app's.
nimbus::heartbeat::HeartbeatController* controller = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "slow") != 0 &&
                    std::strcmp(argv[2], "hung") != 0)) {
    std::fprintf(stderr, "usage: exit_drain_program <data folder> slow|hung\n");
    return 2;
  }
  nimbus::SetLocalAppDataFolderForTesting(argv[1]);
  nimbus::App::RegisterLibrary("exit-test", "1.0", nullptr);
  // Never destroyed, as an app's are not: a hung worker still uses them
  // while the program's static objects are destroyed.
  const auto* date = new FixedDate();
  const auto* reader = new SlowOrHungReader(std::strcmp(argv[2], "hung") == 0);
  controller = new nimbus::heartbeat::HeartbeatController(
      "pkg.exit", nimbus::SystemLogger::Get(), *date, nullptr, *reader);
  controller->RecordHeartbeat();
  return 0;
}
