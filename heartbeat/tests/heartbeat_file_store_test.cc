#include "heartbeat/heartbeat_file_store.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "heartbeat/heartbeat_file_generated.h"
#include "heartbeat/tests/failing_file_reader.h"
#include "heartbeat/tests/file_times.h"
#include "heartbeat/tests/forwarding_file_system.h"
#include "heartbeat/tests/heartbeat_test_support.h"

namespace nimbus {
namespace heartbeat {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::FailingFileReader;
using testing::ForwardingFileSystem;
using testing::ReadFileBytes;
using testing::RecordingLogger;
using testing::ScopedDataHome;
using testing::WriteFileBytes;

std::string AsString(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class HeartbeatFileStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path FileFor(const std::string& file_name) const {
    return data_home_.HeartbeatDirectory() / file_name;
  }

  // The names in the heartbeat folder.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(data_home_.HeartbeatDirectory())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  ScopedDataHome data_home_;
  RecordingLogger logger_;
};

TEST(SanitizeKeyTest, RemovesReservedCharacters) {
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {"pkg.name.__NIMAPP_DEFAULT", "pkgname__NIMAPP_DEFAULT"},
      {".__NIMAPP_DEFAULT", "__NIMAPP_DEFAULT"},
      {"a.b/c", "abc"},
      {"/\\?%*:|\"<>.,;=", ""},
      {"keep-_ +'()[]{}~!@#$^&", "keep-_ +'()[]{}~!@#$^&"},
      {"caf\xC3\xA9.app", "caf\xC3\xA9" "app"},  // non-ASCII bytes stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeartbeatFileStore::SanitizeKey(c.key), c.expected) << c.key;
  }
}

TEST_F(HeartbeatFileStoreTest, ConstructionCreatesTheNamedFileEmpty) {
  HeartbeatFileStore store("pkg.name.app", logger_);
  EXPECT_EQ(store.path(), FileFor("heartbeats-pkgnameapp"));
  EXPECT_TRUE(std::filesystem::exists(store.path()));
  EXPECT_EQ(std::filesystem::file_size(store.path()), 0u);
  EXPECT_THAT(logger_.messages(), IsEmpty());

  StoredHeartbeats stored;
  stored.last_date = "2024-03-09";
  ASSERT_TRUE(store.Write(stored));
  // A second store for the same key touches the file without truncating it.
  HeartbeatFileStore again("pkg.name.app", logger_);
  StoredHeartbeats read;
  ASSERT_TRUE(again.Read(&read));
  EXPECT_EQ(read.last_date, "2024-03-09");
}

TEST_F(HeartbeatFileStoreTest, KeyOfOnlyRemovedCharactersGivesBarePrefix) {
  HeartbeatFileStore store("..//", logger_);
  EXPECT_EQ(store.path(), FileFor("heartbeats-"));
}

TEST_F(HeartbeatFileStoreTest, UnusableDirectoryLeavesPathEmpty) {
  // A plain file where the data folder should be: the directory cannot be
  // created, so the store has no path and every operation fails loudly.
  WriteFileBytes(data_home_.root() / "blocker", "x");
  ScopedDataHome::UseFolder(data_home_.root() / "blocker");
  HeartbeatFileStore store("k", logger_);
  EXPECT_TRUE(store.path().empty());
  ASSERT_EQ(logger_.messages().size(), 1u);
  EXPECT_THAT(logger_.messages()[0], HasSubstr("ERROR: "));

  StoredHeartbeats stored;
  EXPECT_FALSE(store.Read(&stored));
  EXPECT_FALSE(store.Write(stored));
  EXPECT_THAT(logger_.messages(),
              ElementsAre(::testing::_, "ERROR: Unable to open '' for reading.",
                          "ERROR: Unable to open '' for writing."));
}

TEST_F(HeartbeatFileStoreTest, RoundTripKeepsAgentOrderAndDateOrder) {
  HeartbeatFileStore store("app", logger_);
  StoredHeartbeats empty;
  ASSERT_TRUE(store.Write(empty));
  StoredHeartbeats read;
  read.last_date = "stale";
  read.dates_by_agent["stale"] = {"x"};
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "");
  EXPECT_THAT(read.dates_by_agent, IsEmpty());

  StoredHeartbeats two;
  two.last_date = "2024-01-03";
  two.dates_by_agent["zeta/1"] = {"2024-01-03", "2024-01-01"};
  two.dates_by_agent["alpha/2"] = {"2024-01-02"};
  two.dates_by_agent["empty-dates"] = {};
  ASSERT_TRUE(store.Write(two));
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-01-03");
  EXPECT_THAT(read.dates_by_agent,
              ElementsAre(Pair("alpha/2", ElementsAre("2024-01-02")),
                          Pair("empty-dates", IsEmpty()),
                          Pair("zeta/1", ElementsAre("2024-01-03",
                                                     "2024-01-01"))));
  EXPECT_THAT(logger_.messages(), IsEmpty());
}

TEST(HeartbeatFileFormatTest, EmptyRecordHasFixedBytesWithBothFields) {
  // Both root fields are written even when empty.
  const unsigned char expected[] = {
      0x0C, 0x00, 0x00, 0x00,  // root table at offset 12
      0x08, 0x00, 0x0C, 0x00,  // vtable: 8 bytes long, table 12 bytes long
      0x04, 0x00, 0x08, 0x00,  // last_date at +4, entries at +8
      0x08, 0x00, 0x00, 0x00,  // 12, table: vtable 8 bytes before it
      0x0C, 0x00, 0x00, 0x00,  // 16, last_date: string at 16 + 12 = 28
      0x04, 0x00, 0x00, 0x00,  // 20, entries: vector at 20 + 4 = 24
      0x00, 0x00, 0x00, 0x00,  // 24, entries: 0 elements (built second)
      0x00, 0x00, 0x00, 0x00,  // 28, last_date: length 0 (built first)
      0x00, 0x00, 0x00, 0x00,  // 32, its terminating NUL and padding
  };

  EXPECT_EQ(HeartbeatFileStore::Serialize(StoredHeartbeats()),
            std::vector<unsigned char>(std::begin(expected),
                                       std::end(expected)));
}

TEST(HeartbeatFileFormatTest, AgentRecordHasFixedBytes) {
  // The builder writes back to front, so what is built first ends up last:
  // last_date, then the agent, its dates in order, the dates vector, the
  // entry (dates added before agent), the entries vector, the root table
  // (entries added before last_date), which shares the entry's vtable.
  StoredHeartbeats stored;
  stored.last_date = "D";
  stored.dates_by_agent["A"] = {"X", "Y"};
  const unsigned char expected[] = {
      0x04, 0x00, 0x00, 0x00,  //  0: root table at offset 4
      0xEC, 0xFF, 0xFF, 0xFF,  //  4: root table: vtable at 4 + 20 = 24
      0x48, 0x00, 0x00, 0x00,  //  8: last_date: string at 8 + 72 = 80
      0x04, 0x00, 0x00, 0x00,  // 12: entries: vector at 12 + 4 = 16
      0x01, 0x00, 0x00, 0x00,  // 16: entries: 1 element
      0x0C, 0x00, 0x00, 0x00,  // 20: entry table at 20 + 12 = 32
      0x08, 0x00, 0x0C, 0x00,  // 24: vtable: 8 bytes long, table 12 bytes
      0x04, 0x00, 0x08, 0x00,  // 28: field 0 at +4, field 1 at +8
      0x08, 0x00, 0x00, 0x00,  // 32: entry table: vtable at 32 - 8 = 24
      0x24, 0x00, 0x00, 0x00,  // 36: agent: string at 36 + 36 = 72
      0x04, 0x00, 0x00, 0x00,  // 40: dates: vector at 40 + 4 = 44
      0x02, 0x00, 0x00, 0x00,  // 44: dates: 2 elements
      0x10, 0x00, 0x00, 0x00,  // 48: "X" at 48 + 16 = 64
      0x04, 0x00, 0x00, 0x00,  // 52: "Y" at 52 + 4 = 56
      0x01, 0x00, 0x00, 0x00,  // 56: "Y" (built fourth)
      0x59, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x00, 0x00,  // 64: "X" (built third)
      0x58, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x00, 0x00,  // 72: "A" (built second)
      0x41, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x00, 0x00,  // 80: "D" (built first)
      0x44, 0x00, 0x00, 0x00,  //
  };

  EXPECT_EQ(HeartbeatFileStore::Serialize(stored),
            std::vector<unsigned char>(std::begin(expected),
                                       std::end(expected)));
}

TEST(HeartbeatFileFormatTest, RepeatedAgentsAreMergedInFileOrder) {
  // Another writer may store one agent in two entries.
  flatbuffers::FlatBufferBuilder builder;
  auto first = fbs::CreateAgentEntryDirect(
      builder, "ua", nullptr);  // absent dates read as none
  std::vector<flatbuffers::Offset<flatbuffers::String>> dates_b = {
      builder.CreateString("d1")};
  auto second = fbs::CreateAgentEntryDirect(builder, "ua", &dates_b);
  std::vector<flatbuffers::Offset<flatbuffers::String>> dates_c = {
      builder.CreateString("d2"), builder.CreateString("d3")};
  auto third = fbs::CreateAgentEntryDirect(builder, "ua", &dates_c);
  auto no_agent = fbs::CreateAgentEntryDirect(builder, nullptr, &dates_b);
  std::vector<flatbuffers::Offset<fbs::AgentEntry>> entries = {
      first, second, third, no_agent};
  builder.Finish(fbs::CreateHeartbeatFileDirect(builder, nullptr, &entries));

  StoredHeartbeats read;
  ASSERT_TRUE(HeartbeatFileStore::Parse(builder.GetBufferPointer(),
                                        builder.GetSize(), &read));
  EXPECT_EQ(read.last_date, "");  // absent string reads as empty
  EXPECT_THAT(read.dates_by_agent,
              ElementsAre(Pair("", ElementsAre("d1")),
                          Pair("ua", ElementsAre("d1", "d2", "d3"))));
}

// A buffer small enough to be read whose offsets all point at the same
// few objects, so that decoding it naively takes gigabytes.
std::string SharedObjectsBuffer(size_t text_size, size_t dates_per_entry,
                                size_t entry_slots) {
  flatbuffers::FlatBufferBuilder builder;
  auto text = builder.CreateString(std::string(text_size, 'x'));
  std::vector<flatbuffers::Offset<flatbuffers::String>> dates(dates_per_entry,
                                                              text);
  auto entry = fbs::CreateAgentEntryDirect(builder, nullptr, &dates);
  std::vector<flatbuffers::Offset<fbs::AgentEntry>> entries(entry_slots,
                                                           entry);
  builder.Finish(fbs::CreateHeartbeatFileDirect(builder, nullptr, &entries));
  std::string bytes(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                    builder.GetSize());
  EXPECT_LE(bytes.size(), kMaxHeartbeatFileSize);
  return bytes;
}

TEST_F(HeartbeatFileStoreTest, InvalidFilesReadAsEmpty) {
  StoredHeartbeats valid;
  valid.last_date = "2024-02-02";
  valid.dates_by_agent["agent"] = {"2024-02-02"};
  std::string good = AsString(HeartbeatFileStore::Serialize(valid));

  std::string deep_offsets = good;
  deep_offsets[4] = '\x7F';  // vtable offset of the root table is garbage
  std::string truncated = good.substr(0, good.size() - 6);

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"four bytes", std::string("\x08\x00\x00\x00", 4)},
      {"root offset zero", std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8)},
      {"root offset past the end", std::string("\x08\x00\x00\x00xyzw", 8)},
      {"root offset negative", std::string("\x00\x00\x00\x80xyzw", 8)},
      {"truncated", truncated},
      {"hostile vtable", deep_offsets},
      {"text", "not a heartbeat file at all"},
      // 70000 dates that are one 200000-byte string: 14 GB decoded.
      {"one long string shared", SharedObjectsBuffer(200000, 70000, 1)},
      // 500 entries that are one entry of 500 dates: 250000 strings from
      // a file of 4 KB.
      {"one entry shared", SharedObjectsBuffer(10, 500, 500)},
  };
  HeartbeatFileStore store("app", logger_);
  for (const Case& c : cases) {
    WriteFileBytes(store.path(), c.bytes);
    StoredHeartbeats read = valid;
    EXPECT_TRUE(store.Read(&read)) << c.name;
    EXPECT_EQ(read.last_date, "") << c.name;
    EXPECT_THAT(read.dates_by_agent, IsEmpty()) << c.name;
    // Read never repairs the file.
    EXPECT_EQ(ReadFileBytes(store.path()), c.bytes) << c.name;
  }
  EXPECT_THAT(logger_.messages(), IsEmpty());
}

TEST(HeartbeatFileFormatTest, EveryCorruptedByteIsSafe) {
  // Each byte of a valid file replaced by a few hostile values: offsets and
  // lengths then point anywhere. Parsing must neither crash nor read out of
  // bounds (run under the address sanitizer); what it accepts must be whole.
  StoredHeartbeats valid;
  valid.last_date = "2024-02-02";
  valid.dates_by_agent["agent/1"] = {"2024-02-01", "2024-02-02"};
  valid.dates_by_agent["agent/2"] = {"2024-01-31"};
  const std::vector<unsigned char> good = HeartbeatFileStore::Serialize(valid);
  for (size_t i = 0; i < good.size(); ++i) {
    for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::vector<unsigned char> bad = good;
      bad[i] = value;
      StoredHeartbeats read;
      if (!HeartbeatFileStore::Parse(bad.data(), bad.size(), &read)) {
        EXPECT_TRUE(read.last_date.empty() && read.dates_by_agent.empty());
      }
    }
  }
}

TEST_F(HeartbeatFileStoreTest, SizeLimitIsInclusive) {
  StoredHeartbeats valid;
  valid.last_date = "2024-02-02";
  valid.dates_by_agent["agent"] = {"2024-02-02"};
  std::string bytes = AsString(HeartbeatFileStore::Serialize(valid));

  HeartbeatFileStore store("app", logger_);
  // Trailing bytes after a valid buffer do not disturb the verifier.
  bytes.resize(kMaxHeartbeatFileSize, '\0');
  WriteFileBytes(store.path(), bytes);
  StoredHeartbeats read;
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-02-02");

  bytes.push_back('\0');
  WriteFileBytes(store.path(), bytes);
  EXPECT_FALSE(store.Read(&read));
  EXPECT_THAT(logger_.messages(),
              ElementsAre("ERROR: '" + store.path().string() +
                          "' is too large to read."));
}

TEST_F(HeartbeatFileStoreTest, ReadThatFailsPartWayIsAnError) {
  // A read error must not pass for a short file: that would read as empty,
  // and the next write would replace the stored history.
  StoredHeartbeats stored;
  stored.last_date = "2024-02-02";
  stored.dates_by_agent["agent"] = {"2024-02-01", "2024-02-02"};
  std::string bytes;
  {
    HeartbeatFileStore plain("app", logger_);
    ASSERT_TRUE(plain.Write(stored));
    bytes = ReadFileBytes(plain.path());
  }

  struct Case {
    const char* name;
    std::size_t good_bytes;
    FailingFileReader::Failure failure;
  } cases[] = {
      {"error at the first byte", 0, FailingFileReader::Failure::kError},
      {"error part-way", 20, FailingFileReader::Failure::kError},
      {"end before the size", 20, FailingFileReader::Failure::kEarlyEnd},
  };
  for (const Case& c : cases) {
    RecordingLogger logger;
    FailingFileReader reader(c.good_bytes, c.failure);
    HeartbeatFileStore store("app", logger, reader);
    StoredHeartbeats read;
    read.last_date = "untouched";
    EXPECT_FALSE(store.Read(&read)) << c.name;
    EXPECT_EQ(read.last_date, "untouched") << c.name;
    EXPECT_EQ(ReadFileBytes(store.path()), bytes) << c.name;
    EXPECT_THAT(logger.messages(),
                ElementsAre("ERROR: Failed to read '" + store.path().string() +
                            "'."))
        << c.name;
  }

  // An empty file needs no read: it is still an empty record.
  FailingFileReader reader(0, FailingFileReader::Failure::kError);
  HeartbeatFileStore store("app", logger_, reader);
  WriteFileBytes(store.path(), "");
  StoredHeartbeats read = stored;
  EXPECT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "");
  EXPECT_THAT(read.dates_by_agent, IsEmpty());
}

TEST_F(HeartbeatFileStoreTest, WriteRemovesOnlyItsOwnStaleTemporaryFiles) {
  // A write cut short by the process ending leaves its temporary file.
  namespace fs = std::filesystem;
  HeartbeatFileStore store("app", logger_);
  const fs::file_time_type now = fs::file_time_type::clock::now();
  const fs::file_time_type stale = now - std::chrono::minutes(10);
  struct Case {
    const char* name;
    fs::file_time_type written;
    bool removed;
  } cases[] = {
      {"heartbeats-app.0123456789abcdef.tmp", stale, true},
      {"heartbeats-app.fedcba9876543210.tmp", stale, true},
      // Perhaps another process's write in progress.
      {"heartbeats-app.00000000000000aa.tmp", now, false},
      // Another app's, or not a temporary file of this store.
      {"heartbeats-app2.0123456789abcdef.tmp", stale, false},
      // Upper-case hex: not a name this store makes (and distinct from the
      // lower-case names above also where names ignore case).
      {"heartbeats-app.0123456789ABCDEE.tmp", stale, false},
      {"heartbeats-app.0123456789abcde.tmp", stale, false},
      {"heartbeats-app.backup.tmp", stale, false},
      {"heartbeats-app.0123456789abcdef.tmp.old", stale, false},
      {"heartbeats-app.0123456789abcdef", stale, false},
      {"notes.0123456789abcdef.tmp", stale, false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(FileFor(c.name), "partial");
    testing::SetLastWriteTime(FileFor(c.name), c.written);
  }
  // A folder with a matching name is not a file this store wrote.
  fs::create_directory(FileFor("heartbeats-app.1111111111111111.tmp"));
  testing::SetLastWriteTime(FileFor("heartbeats-app.1111111111111111.tmp"),
                            stale);

  ASSERT_TRUE(store.Write(StoredHeartbeats()));
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(FileFor(c.name)), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(FileFor("heartbeats-app.1111111111111111.tmp")));
  StoredHeartbeats read;
  read.last_date = "stale";
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "");
  EXPECT_THAT(logger_.messages(), IsEmpty());
}

// Passes every call on and writes down the steps of a write, in order;
// one chosen step fails (after it was taken, where it is a real one).
class RecordingFileSystem : public ForwardingFileSystem {
 public:
  explicit RecordingFileSystem(std::string failing_step = "")
      : failing_step_(std::move(failing_step)) {}

  std::unique_ptr<WritableFile> CreateNewFile(
      const std::filesystem::path& path) const override {
    if (!Take("create " + Name(path))) return nullptr;
    std::unique_ptr<WritableFile> file =
        ForwardingFileSystem::CreateNewFile(path);
    if (!file) return nullptr;
    return std::make_unique<RecordingFile>(std::move(file), this);
  }
  bool Rename(const std::filesystem::path& from,
              const std::filesystem::path& to) const override {
    return Take("rename " + Name(from) + " over " + Name(to)) &&
           ForwardingFileSystem::Rename(from, to);
  }
  bool SyncDirectory(const std::filesystem::path& directory) const override {
    return Take("sync folder " + Name(directory)) &&
           ForwardingFileSystem::SyncDirectory(directory);
  }

  const std::vector<std::string>& steps() const { return steps_; }

 private:
  class RecordingFile : public WritableFile {
   public:
    RecordingFile(std::unique_ptr<WritableFile> file,
                  const RecordingFileSystem* owner)
        : file_(std::move(file)), owner_(owner) {}
    bool Append(const unsigned char* data, std::size_t size) override {
      return owner_->Take("append") && file_->Append(data, size);
    }
    bool Sync() override { return owner_->Take("sync") && file_->Sync(); }
    // A close that fails has still closed the file.
    bool Close() override {
      return file_->Close() && owner_->Take("close");
    }

   private:
    const std::unique_ptr<WritableFile> file_;
    const RecordingFileSystem* const owner_;
  };

  // The temporary file's name has a random part.
  static std::string Name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0
               ? "temporary"
               : name;
  }
  // Writes the step down; false when it is the one to fail.
  bool Take(const std::string& step) const {
    steps_.push_back(step);
    return step != failing_step_;
  }

  const std::string failing_step_;
  mutable std::vector<std::string> steps_;
};

TEST_F(HeartbeatFileStoreTest, WriteFlushesTheFileBeforeTheMoveAndTheFolderAfter) {
  RecordingFileSystem files;
  HeartbeatFileStore store("app", logger_, files);
  StoredHeartbeats stored;
  stored.last_date = "2024-05-01";
  ASSERT_TRUE(store.Write(stored));
  EXPECT_THAT(files.steps(),
              ElementsAre("create temporary", "append", "sync", "close",
                          "rename temporary over heartbeats-app",
                          "sync folder nimbus-heartbeat"));
  EXPECT_THAT(FolderNames(), ElementsAre("heartbeats-app"));
  StoredHeartbeats read;
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-01");
}

TEST_F(HeartbeatFileStoreTest, FileDeletedBetweenWritesIsWrittenAgain) {
  // Someone removes the file while the program runs: the next write puts
  // it back, as a missing file is nothing the store must leave alone.
  HeartbeatFileStore store("app", logger_);
  StoredHeartbeats first;
  first.last_date = "2024-05-01";
  ASSERT_TRUE(store.Write(first));
  ASSERT_TRUE(std::filesystem::remove(store.path()));

  StoredHeartbeats second;
  second.last_date = "2024-05-02";
  second.dates_by_agent["agent/1"] = {"2024-05-02"};
  EXPECT_TRUE(store.Write(second));
  StoredHeartbeats read;
  ASSERT_TRUE(store.Read(&read));
  EXPECT_EQ(read.last_date, "2024-05-02");
  EXPECT_THAT(read.dates_by_agent,
              ElementsAre(Pair("agent/1", ElementsAre("2024-05-02"))));
  EXPECT_THAT(logger_.messages(), IsEmpty());
  EXPECT_THAT(FolderNames(), ElementsAre("heartbeats-app"));
}

TEST_F(HeartbeatFileStoreTest, WriteThatFailsAtAnyStepLeavesOnlyTheOldFile) {
  StoredHeartbeats old_record;
  old_record.last_date = "2024-05-01";
  StoredHeartbeats new_record;
  new_record.last_date = "2024-05-02";
  const std::string create = "create temporary";
  const std::string rename = "rename temporary over heartbeats-app";
  const std::string sync_folder = "sync folder nimbus-heartbeat";
  struct Case {
    std::string failing_step;
    std::vector<std::string> steps;
    bool written;
    const char* last_date;
  } cases[] = {
      {create, {create}, false, "2024-05-01"},
      {"append", {create, "append", "close"}, false, "2024-05-01"},
      // Unflushed data is never moved into place.
      {"sync", {create, "append", "sync", "close"}, false, "2024-05-01"},
      {"close", {create, "append", "sync", "close"}, false, "2024-05-01"},
      {rename, {create, "append", "sync", "close", rename}, false,
       "2024-05-01"},
      // The file is in place: a power cut can only bring back the old one.
      {sync_folder, {create, "append", "sync", "close", rename, sync_folder},
       true, "2024-05-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_step);
    HeartbeatFileStore plain("app", logger_);
    ASSERT_TRUE(plain.Write(old_record));
    RecordingFileSystem files(c.failing_step);
    HeartbeatFileStore store("app", logger_, files);
    EXPECT_EQ(store.Write(new_record), c.written);
    EXPECT_EQ(files.steps(), c.steps);
    StoredHeartbeats read;
    ASSERT_TRUE(store.Read(&read));
    EXPECT_EQ(read.last_date, c.last_date);
    // No temporary file is left beside the file.
    EXPECT_THAT(FolderNames(), ElementsAre("heartbeats-app"));
  }
}

TEST_F(HeartbeatFileStoreTest, FolderAtThePathIsRefusedAndLeftAsItIs) {
  // A folder where the file belongs (made by hand, or by another program)
  // is said once, and neither read, written nor replaced.
  std::filesystem::create_directories(FileFor("heartbeats-app"));
  WriteFileBytes(FileFor("heartbeats-app") / "inside", "kept");
  HeartbeatFileStore store("app", logger_);
  StoredHeartbeats stored;
  stored.last_date = "2024-05-01";
  EXPECT_FALSE(store.Read(&stored));
  EXPECT_FALSE(store.Write(stored));
  EXPECT_FALSE(store.Write(stored));
  EXPECT_EQ(stored.last_date, "2024-05-01");
  EXPECT_THAT(logger_.messages(),
              ElementsAre("ERROR: '" + store.path().string() +
                          "' is not a regular file; heartbeats are not "
                          "stored."));
  EXPECT_THAT(FolderNames(), ElementsAre("heartbeats-app"));
  EXPECT_EQ(ReadFileBytes(FileFor("heartbeats-app") / "inside"), "kept");
}

}  // namespace
}  // namespace heartbeat
}  // namespace nimbus
