// FileSystem: how the heartbeat store opens, writes, flushes and renames
// its files.
//
// The store opens and replaces its file only through a FileSystem, so that
// tests can make a step fail or watch the order of the steps. Production code
// uses DefaultFileSystem (file_system_posix.cc, file_system_win.cc).
//
// Nothing here waits on another program. A heartbeat file is a regular
// file (or a link to one); whatever else stands at its path is refused
// (kNotRegularFile) without being read or written. The check is made on
// what was opened, not by looking first and opening after, and the opening
// itself never waits:
//   POSIX: paths are opened with O_NONBLOCK (and O_NOCTTY), so a named pipe
//     opens at once (or fails at once) instead of waiting for its other
//     end; fstat then tells what was opened.
//   Windows: what can stand at the path is a file, a folder, or a link or
//     junction to either; no pipe or device can (the name always starts
//     with "heartbeats-", so it is never a reserved device name such as
//     NUL, and the removed characters rule out streams and device paths).
//     A folder fails to open and is recognised by its attributes. Should a
//     link lead to a device or a pipe, GetFileType refuses what was opened,
//     and opening did not wait either: a pipe's client end fails at once
//     when no instance is free. Another program may hold the file open
//     without sharing it; opening it then fails at once (kFailed).
//
// Thread-safety: DefaultFileSystem may be used from any thread at once; a
// WritableFile by one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>

namespace nimbus {
namespace heartbeat {

// What an open (or a look at a path) found.
enum class FileStatus {
  kRegularFile,     // a regular file, or a link to one (opened, if asked)
  kMissing,         // nothing at the path, or a link to nothing
  kNotRegularFile,  // a folder, pipe, device, socket...: refused
  kFailed,          // any other failure (permissions, I/O)
};

// A new file being written. Destruction closes it without reporting.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `size` bytes at the end; false on any failure.
  virtual bool Append(const unsigned char* data, std::size_t size) = 0;
  // Returns once the data written so far is on the disk (fsync;
  // FlushFileBuffers), so that it survives a power cut; false on failure.
  virtual bool Sync() = 0;
  // Closes the file; false when closing reports a failure.
  virtual bool Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the file at `path` for binary input, positioned at its start,
  // into *in and returns kRegularFile; otherwise *in is null. A read that
  // fails sets the stream's badbit or ends it early.
  virtual FileStatus OpenForReading(
      const std::filesystem::path& path,
      std::unique_ptr<std::istream>* in) const = 0;

  // Creates the file at `path` empty when it is missing (following a link,
  // also one to nothing), never truncating it; opens it for appending and
  // closes it again. kRegularFile when that worked.
  virtual FileStatus Touch(const std::filesystem::path& path) const = 0;

  // What stands at `path` (a link is followed), without opening it: for a
  // caller that replaces the path but never opens it.
  virtual FileStatus Inspect(const std::filesystem::path& path) const = 0;

  // Creates a new file at `path` for writing; fails (null) when anything is
  // there already, also a link.
  virtual std::unique_ptr<WritableFile> CreateNewFile(
      const std::filesystem::path& path) const = 0;

  // Moves the file `from` over `to` in one step: `to` is the old file or
  // the new one, never neither. On Windows the move is written through to
  // the disk before it returns.
  virtual bool Rename(const std::filesystem::path& from,
                      const std::filesystem::path& to) const = 0;

  // Returns once the entries of `directory` (a rename into it) are on the
  // disk. POSIX: fsync of the folder. Windows has no such call and needs
  // none (Rename writes through): true at once.
  virtual bool SyncDirectory(const std::filesystem::path& directory) const = 0;
};

// The process-wide file system of the platform; never destroyed.
const FileSystem& DefaultFileSystem();

}  // namespace heartbeat
}  // namespace nimbus
