// What POSIX systems allow beside plain files: writes on a full disk (made
// with the file-size limit), and named pipes, sockets, devices and links
// where the heartbeat file belongs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/tests/heartbeat_test_support.h"
#include "platform/testing/bounded_wait.h"

namespace nimbus {
namespace heartbeat {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using testing::ReadFileBytes;
using testing::RecordingLogger;
using testing::ScopedDataHome;
using testing::WriteFileBytes;

class HeartbeatFileStorePosixTest : public ::testing::Test {
 protected:
  fs::path FileFor(const std::string& file_name) const {
    return data_home_.HeartbeatDirectory() / file_name;
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry :
         fs::directory_iterator(data_home_.HeartbeatDirectory())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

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

TEST_F(HeartbeatFileStorePosixTest, FailedWriteLeavesThePreviousFileWhole) {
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
  EXPECT_THAT(FolderNames(), ElementsAre("heartbeats-app"));

  // Once the disk has room again the next write goes through.
  ASSERT_TRUE(store.Write(new_record));
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-02");
}

// Runs `steps` on a thread of its own and waits for them for at most five
// seconds (they take milliseconds; several cases that each wait must still
// fail within the test's time limit). Steps that wait on a named pipe at
// `path` fail the test and are released by opening the pipe's other ends.
void RunWithoutWaitingOn(const fs::path& path,
                         const std::function<void()>& steps) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    steps();
    done = true;
  });
  if (!platform_testing::WaitUntil([&] { return done.load(); },
                                   std::chrono::seconds(5))) {
    ADD_FAILURE() << "the store waited on what stands at " << path;
    // Released, a waiting write may hit a pipe nobody reads any more.
    signal(SIGPIPE, SIG_IGN);
    while (!done) {
      for (int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
        const int fd = ::open(path.c_str(), flags);
        if (fd >= 0) ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  thread.join();
}

// The kind of what stands at `path`, links not followed.
mode_t KindAt(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

TEST_F(HeartbeatFileStorePosixTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const fs::path path = FileFor("heartbeats-app");
  const fs::path elsewhere = data_home_.root() / "elsewhere";
  int pipe_reader = -1;
  int socket_fd = -1;
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      // Opening one for writing would wait until someone reads it.
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a named pipe that someone reads",
       [&] {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         pipe_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(pipe_reader, 0);
       }},
      {"a link to a named pipe",
       [&] {
         ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
         fs::create_symlink(elsewhere, path);
       }},
      {"a socket",
       [&] {
         socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.string().size(), sizeof(address.sun_path));
         std::strcpy(address.sun_path, path.c_str());
         ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address),
                          sizeof(address)),
                   0);
       }},
      // Where some users send what they do not want kept.
      {"a link to a device", [&] { fs::create_symlink("/dev/null", path); }},
      {"a link to a folder",
       [&] {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_home_.HeartbeatDirectory());
    fs::remove_all(elsewhere);
    fs::create_directories(data_home_.HeartbeatDirectory());
    c.make();
    const mode_t kind = KindAt(path);

    RecordingLogger logger;
    RunWithoutWaitingOn(path, [&] {
      HeartbeatFileStore store("app", logger);
      StoredHeartbeats stored;
      stored.last_date = "2024-05-01";
      EXPECT_FALSE(store.Read(&stored));
      EXPECT_FALSE(store.Write(stored));
      EXPECT_EQ(stored.last_date, "2024-05-01");
    });
    // Said once, by name; nothing written beside it or in its place.
    EXPECT_THAT(logger.messages(),
                ElementsAre("ERROR: '" + path.string() +
                            "' is not a regular file; heartbeats are not "
                            "stored."));
    EXPECT_THAT(FolderNames(), ElementsAre("heartbeats-app"));
    EXPECT_EQ(KindAt(path), kind);
    if (pipe_reader >= 0) {
      char byte;
      EXPECT_LE(::read(pipe_reader, &byte, 1), 0) << "the pipe got data";
      ::close(std::exchange(pipe_reader, -1));
    }
    if (socket_fd >= 0) ::close(std::exchange(socket_fd, -1));
  }
}

TEST_F(HeartbeatFileStorePosixTest, LinkToARegularFileIsReadThenReplaced) {
  // The link is followed for reading; a write puts the new file in the
  // link's place and leaves the file it pointed to as it was.
  const fs::path elsewhere = data_home_.root() / "elsewhere";
  fs::create_directories(data_home_.HeartbeatDirectory());
  StoredHeartbeats linked;
  linked.last_date = "2024-05-01";
  const std::vector<unsigned char> bytes =
      HeartbeatFileStore::Serialize(linked);
  WriteFileBytes(elsewhere, std::string(bytes.begin(), bytes.end()));
  fs::create_symlink(elsewhere, FileFor("heartbeats-app"));

  HeartbeatFileStore store("app", logger_);
  StoredHeartbeats read;
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-01");
  read.last_date = "2024-05-02";
  ASSERT_TRUE(store.Write(read));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store.path())));
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-02");
  EXPECT_EQ(ReadFileBytes(elsewhere), std::string(bytes.begin(), bytes.end()));
  EXPECT_THAT(logger_.messages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
