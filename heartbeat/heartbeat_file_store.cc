#include "heartbeat/heartbeat_file_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include "flatbuffers/flatbuffers.h"
#include "heartbeat/heartbeat_file_generated.h"
#include "nimbus_app/filesystem.h"

namespace nimbus {
namespace heartbeat {

namespace {

constexpr char kHeartbeatDirectory[] = "nimbus-heartbeat";
constexpr char kFilePrefix[] = "heartbeats-";
// Characters that may not appear in a file name on some platform, plus the
// dot and a few separators; they are dropped from the key.
constexpr char kRemovedKeyCharacters[] = "/\\?%*:|\"<>.,;=";
constexpr std::size_t kInitialBuilderSize = 1024;

// Temporary files are named after the file: "<name>.<16 lower-case hex
// digits>.tmp".
constexpr std::size_t kTemporaryDigits = 16;
constexpr char kTemporaryExtension[] = ".tmp";
// A temporary file left this long is no write in progress (a write takes
// milliseconds) but one cut short by its process ending.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(1);

// A name for the temporary file beside `path`, distinct between the stores
// of this process (counter) and, with overwhelming likelihood, between
// processes (random start).
std::filesystem::path TemporaryPathFor(const std::filesystem::path& path) {
  static std::atomic<std::uint64_t> next_suffix{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  char suffix[40];
  std::snprintf(suffix, sizeof(suffix), ".%0*llx%s",
                static_cast<int>(kTemporaryDigits),
                static_cast<unsigned long long>(next_suffix.fetch_add(1)),
                kTemporaryExtension);
  std::filesystem::path temporary = path;
  temporary += suffix;
  return temporary;
}

// True when `name` is a temporary file name TemporaryPathFor gives for a
// file named `file_name`.
bool IsTemporaryNameOf(const std::string& name, const std::string& file_name) {
  const std::string extension = kTemporaryExtension;
  if (name.size() !=
      file_name.size() + 1 + kTemporaryDigits + extension.size()) {
    return false;
  }
  if (name.compare(0, file_name.size(), file_name) != 0 ||
      name[file_name.size()] != '.' ||
      name.compare(name.size() - extension.size(), extension.size(),
                   extension) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < kTemporaryDigits; ++i) {
    char c = name[file_name.size() + 1 + i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporary files of `path` that a write cut short left
// behind. Recent ones may belong to a write in progress in another process
// and stay; so does everything else in the directory. Best effort: errors
// only leave files in place.
void RemoveStaleTemporaryFiles(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::u8string file_name_text = path.filename().u8string();
  const std::string file_name(file_name_text.begin(), file_name_text.end());
  const fs::file_time_type stale_before =
      fs::file_time_type::clock::now() - kStaleTemporaryAge;
  std::error_code error;
  fs::directory_iterator entries(path.parent_path(), error);
  for (; !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const std::u8string name_text = entry.path().filename().u8string();
    if (!IsTemporaryNameOf(std::string(name_text.begin(), name_text.end()),
                           file_name)) {
      continue;
    }
    // Each call clears `entry_error` when it succeeds.
    std::error_code entry_error;
    if (!entry.is_regular_file(entry_error) || entry.is_symlink(entry_error)) {
      continue;
    }
    const fs::file_time_type written = entry.last_write_time(entry_error);
    if (entry_error || written >= stale_before) continue;
    fs::remove(entry.path(), entry_error);
  }
}

std::string TextOf(const flatbuffers::String* text) {
  return text == nullptr ? std::string() : text->str();
}

// What the decoded strings of one file may cost at most. Strings in a
// buffer may be shared: a small hostile file can point thousands of offsets
// at one long string, or thousands of entries at one dates vector, and
// would decode into gigabytes. Each string is charged its length plus a
// fixed amount for its bookkeeping; files this system writes (no sharing)
// stay far below the budget even at the maximum file size.
constexpr std::size_t kStringOverhead = 32;
constexpr std::size_t kMaxDecodedCost = 4 * kMaxHeartbeatFileSize;

// Charges `text` against *remaining; false once the budget is spent.
bool Charge(const flatbuffers::String* text, std::size_t* remaining) {
  std::size_t cost = kStringOverhead + (text == nullptr ? 0 : text->size());
  if (cost > *remaining) return false;
  *remaining -= cost;
  return true;
}

}  // namespace

HeartbeatFileStore::HeartbeatFileStore(const std::string& key,
                                       const LoggerBase& logger,
                                       const FileSystem& files)
    : logger_(logger), files_(files) {
  std::string error;
  std::string directory =
      AppDataDir(kHeartbeatDirectory, /*create=*/true, &error);
  if (!error.empty()) {
    logger_.LogError("%s", error.c_str());
    return;
  }
  if (directory.empty()) return;

  // The separator is a forward slash on every platform.
  std::string full_path = directory + "/" + kFilePrefix + SanitizeKey(key);
  path_ = std::filesystem::path(Utf8ToNative(full_path));

  // Touch: create the file if missing, never truncate it.
  switch (files_.Touch(path_)) {
    case FileStatus::kRegularFile:
      break;
    case FileStatus::kNotRegularFile:
      LogNotRegularFile();
      break;
    case FileStatus::kMissing:
    case FileStatus::kFailed:
      logger_.LogError("Unable to open '%s'.", PathText().c_str());
      break;
  }
}

std::string HeartbeatFileStore::SanitizeKey(const std::string& key) {
  std::string sanitized;
  sanitized.reserve(key.size());
  for (char c : key) {
    // The terminating NUL of the set is not a removable character.
    if (c == '\0' || std::strchr(kRemovedKeyCharacters, c) == nullptr) {
      sanitized.push_back(c);
    }
  }
  return sanitized;
}

std::string HeartbeatFileStore::PathText() const {
  std::u8string text = path_.u8string();
  return std::string(text.begin(), text.end());
}

void HeartbeatFileStore::LogNotRegularFile() const {
  if (said_not_regular_file_) return;
  said_not_regular_file_ = true;
  logger_.LogError("'%s' is not a regular file; heartbeats are not stored.",
                   PathText().c_str());
}

bool HeartbeatFileStore::Read(StoredHeartbeats* out) const {
  std::unique_ptr<std::istream> in;
  const FileStatus status =
      path_.empty() ? FileStatus::kMissing : files_.OpenForReading(path_, &in);
  if (status == FileStatus::kNotRegularFile) {
    LogNotRegularFile();
    return false;
  }
  if (status != FileStatus::kRegularFile || !in) {
    logger_.LogError("Unable to open '%s' for reading.", PathText().c_str());
    return false;
  }
  in->seekg(0, std::ios::end);
  std::streamoff size = in->tellg();
  if (size > static_cast<std::streamoff>(kMaxHeartbeatFileSize)) {
    logger_.LogError("'%s' is too large to read.", PathText().c_str());
    return false;
  }
  if (size < 0) {
    logger_.LogError("Failed to determine size of '%s'.", PathText().c_str());
    return false;
  }
  std::vector<unsigned char> buffer(static_cast<std::size_t>(size));
  in->seekg(0);
  in->read(reinterpret_cast<char*>(buffer.data()), size);
  // A failed or short read is an unreadable file, not an empty one: read as
  // empty, the next write would replace the stored heartbeats. Some
  // runtimes report a read error only as an early end, so a file that
  // shrank while being read fails here too; the next read tries again.
  if (!*in || in->gcount() != size) {
    logger_.LogError("Failed to read '%s'.", PathText().c_str());
    return false;
  }

  Parse(buffer.data(), buffer.size(), out);
  return true;
}

bool HeartbeatFileStore::Parse(const unsigned char* data, std::size_t size,
                               StoredHeartbeats* out) {
  *out = StoredHeartbeats();
  if (size <= 4) return false;
  // The first word is the little-endian offset of the root table.
  std::uint32_t root_offset = static_cast<std::uint32_t>(data[0]) |
                              static_cast<std::uint32_t>(data[1]) << 8 |
                              static_cast<std::uint32_t>(data[2]) << 16 |
                              static_cast<std::uint32_t>(data[3]) << 24;
  if (root_offset == 0 || static_cast<std::int32_t>(root_offset) < 0 ||
      root_offset >= size) {
    return false;
  }
  flatbuffers::Verifier verifier(data, size);
  if (!fbs::VerifyHeartbeatFileBuffer(verifier)) return false;

  const fbs::HeartbeatFile* file = fbs::GetHeartbeatFile(data);
  std::size_t remaining = kMaxDecodedCost;
  if (!Charge(file->last_date(), &remaining)) return false;
  out->last_date = TextOf(file->last_date());
  if (file->entries() == nullptr) return true;
  for (const fbs::AgentEntry* entry : *file->entries()) {
    if (!Charge(entry->agent(), &remaining)) {
      *out = StoredHeartbeats();
      return false;
    }
    // Entries with the same agent are merged in file order.
    std::vector<std::string>& dates =
        out->dates_by_agent[TextOf(entry->agent())];
    if (entry->dates() == nullptr) continue;
    for (const flatbuffers::String* date : *entry->dates()) {
      if (!Charge(date, &remaining)) {
        *out = StoredHeartbeats();
        return false;
      }
      dates.push_back(TextOf(date));
    }
  }
  return true;
}

std::vector<unsigned char> HeartbeatFileStore::Serialize(
    const StoredHeartbeats& stored) {
  // The build order below fixes the bytes of the file; keep it.
  flatbuffers::FlatBufferBuilder builder(kInitialBuilderSize);
  auto last_date = builder.CreateString(stored.last_date);
  std::vector<flatbuffers::Offset<fbs::AgentEntry>> entries;
  entries.reserve(stored.dates_by_agent.size());
  for (const auto& [agent, dates] : stored.dates_by_agent) {
    auto agent_text = builder.CreateString(agent);
    std::vector<flatbuffers::Offset<flatbuffers::String>> date_texts;
    date_texts.reserve(dates.size());
    for (const std::string& date : dates) {
      date_texts.push_back(builder.CreateString(date));
    }
    auto dates_vector = builder.CreateVector(date_texts);
    fbs::AgentEntryBuilder entry(builder);
    entry.add_dates(dates_vector);
    entry.add_agent(agent_text);
    entries.push_back(entry.Finish());
  }
  auto entries_vector = builder.CreateVector(entries);
  fbs::HeartbeatFileBuilder root(builder);
  root.add_entries(entries_vector);
  root.add_last_date(last_date);
  builder.Finish(root.Finish());
  return std::vector<unsigned char>(
      builder.GetBufferPointer(),
      builder.GetBufferPointer() + builder.GetSize());
}

bool HeartbeatFileStore::Write(const StoredHeartbeats& stored) const {
  if (path_.empty()) {
    logger_.LogError("Unable to open '%s' for writing.", PathText().c_str());
    return false;
  }
  // The move below would replace whatever stands at the path; a folder,
  // pipe or device there is not this store's to replace. Nothing is opened
  // after this look, so a swap meanwhile costs no wait.
  if (files_.Inspect(path_) == FileStatus::kNotRegularFile) {
    LogNotRegularFile();
    return false;
  }
  std::vector<unsigned char> buffer = Serialize(stored);
  RemoveStaleTemporaryFiles(path_);

  // Write beside the file, flush, and move it into place, so the old file
  // stays whole until the new one is complete on the disk. Without the
  // flush, a power cut soon after the move may bring back the new name over
  // an empty or partial file on some file systems; the directory's flush
  // after it makes the move itself last.
  std::filesystem::path temporary = TemporaryPathFor(path_);
  std::unique_ptr<WritableFile> out = files_.CreateNewFile(temporary);
  if (!out) {
    logger_.LogError("Unable to open '%s' for writing.", PathText().c_str());
    return false;
  }
  bool written = out->Append(buffer.data(), buffer.size());
  written = written && out->Sync();
  written = out->Close() && written;

  std::error_code ignored;
  if (!written) {
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  if (!files_.Rename(temporary, path_)) {
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  files_.SyncDirectory(path_.parent_path());
  return true;
}

}  // namespace heartbeat
}  // namespace nimbus
