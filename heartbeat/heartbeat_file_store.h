// HeartbeatFileStore: the per-app file that keeps logged heartbeats across
// restarts.
//
// The file lives in the per-user application-data directory
// "nimbus-heartbeat" and is named "heartbeats-" followed by the app's key
// with every character of /\?%*:|"<>.,;= removed. It holds one FlatBuffers
// buffer (schema heartbeat_file.fbs, no identifier, no size prefix).
//
// The store keeps nothing in memory between calls: Read parses the whole
// file, Write replaces it. Write puts the new buffer into a temporary file
// in the same directory ("<file name>.<16 hex digits>.tmp"), flushes it to
// the disk, moves it over the old one and flushes the directory, so a
// reader (in this or another process) sees the old file or the new one,
// never a torn one, also after a power cut. Between processes the last
// writer wins.
//
// The file is a regular file or a link to one. Anything else at the path (a
// folder, a named pipe, a device, a link to one of them) is refused without
// waiting on it (file_system.h) and is neither read, written nor replaced:
// the store says so once, at the error level, and every Read and Write
// fails while it stands there. The app goes on; its heartbeats are not
// stored.
//
// Thread-safety: none. The heartbeat controller calls one store from one
// thread (its scheduler's worker).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "heartbeat/file_system.h"
#include "nimbus_app/logger.h"

namespace nimbus {
namespace heartbeat {

// The in-memory form of one heartbeat file.
struct StoredHeartbeats {
  // The last date on which a heartbeat was logged, or empty.
  std::string last_date;
  // User agent -> the dates on which it was logged, oldest first.
  std::map<std::string, std::vector<std::string>> dates_by_agent;
};

// Files larger than this are not read.
inline constexpr std::size_t kMaxHeartbeatFileSize = 512000;

class HeartbeatFileStore {
 public:
  // Builds the file's path from `key` and touches the file (creating it
  // empty when missing, never truncating it). Failures are logged through
  // `logger` at the error level; the path stays empty when the directory
  // cannot be determined, and every Read and Write then fails. Every open,
  // write, flush and rename goes through `files`.
  // REQUIRES: `logger` and `files` outlive the store.
  HeartbeatFileStore(const std::string& key, const LoggerBase& logger,
                     const FileSystem& files = DefaultFileSystem());

  HeartbeatFileStore(const HeartbeatFileStore&) = delete;
  HeartbeatFileStore& operator=(const HeartbeatFileStore&) = delete;

  // Reads the file into *out. Returns false (logged; *out is left as it
  // was) when the file cannot be opened or is not a regular file, is larger
  // than kMaxHeartbeatFileSize, its size cannot be determined, or reading
  // it fails or ends before that size: an unreadable file is never taken
  // for an empty one. A file that is read whole but is not a valid heartbeat
  // buffer (empty, truncated, hostile) reads as an empty record and returns
  // true.
  bool Read(StoredHeartbeats* out) const;

  // Replaces the file with `stored`. Returns false (logged when the file
  // cannot be created or is not a regular file) when the new file could not
  // be written completely, flushed or moved into place; the previous file
  // is then left as it was, and the temporary file removed. A failed flush
  // of the directory after the move is no failure: the file is in place,
  // and a power cut can only bring back the old one. First removes this
  // file's temporary files that are more than a minute old (left by a write
  // that was cut short); no other file is touched.
  bool Write(const StoredHeartbeats& stored) const;

  // The buffer Write stores for `stored`; the bytes are fixed by the build
  // order, so equal records always give equal files.
  static std::vector<unsigned char> Serialize(const StoredHeartbeats& stored);

  // Parses a file's bytes; false when they are not an acceptable heartbeat
  // buffer, including one whose shared strings would decode to far more
  // text than any real file holds (*out is then left empty).
  static bool Parse(const unsigned char* data, std::size_t size,
                    StoredHeartbeats* out);

  // The key with every character of /\?%*:|"<>.,;= removed.
  static std::string SanitizeKey(const std::string& key);

  // The file's full path; empty when the directory could not be determined.
  const std::filesystem::path& path() const { return path_; }

 private:
  // The path as UTF-8 text for messages.
  std::string PathText() const;
  // Says that the path holds something else than a regular file, the
  // first time only.
  void LogNotRegularFile() const;

  std::filesystem::path path_;
  const LoggerBase& logger_;
  const FileSystem& files_;
  mutable bool said_not_regular_file_ = false;
};

}  // namespace heartbeat
}  // namespace nimbus
