// The heartbeat store's file operations on POSIX systems: descriptors
// opened without blocking and checked with fstat, fsync before and after
// the rename.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "heartbeat/file_read_buffer.h"
#include "heartbeat/file_system.h"

namespace nimbus {
namespace heartbeat {

namespace {

// Owns a file descriptor; closed at destruction unless Close was called.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~ScopedFd() { Close(); }

  int get() const { return fd_; }
  // False when close reports a failure (a write the kernel deferred may
  // fail only here, on some file systems).
  bool Close() {
    if (fd_ < 0) return true;
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_ = -1;
};

// Opens `path` with `flags` and checks that what was opened is a regular
// file. O_NONBLOCK keeps the open itself from waiting (a named pipe waits
// for its other end without it); O_NOCTTY keeps a terminal at the path from
// becoming the process's. A regular file then gets blocking I/O back,
// although it ignores the flag anyway.
FileStatus OpenRegularFile(const std::filesystem::path& path, int flags,
                           ScopedFd* out) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
        return FileStatus::kMissing;
      case EISDIR:  // a folder, opened for writing
      case ENXIO:   // a pipe nobody reads, a socket, a device without driver
        return FileStatus::kNotRegularFile;
      default:
        return FileStatus::kFailed;
    }
  }
  ScopedFd opened(fd);
  struct stat status;
  if (::fstat(fd, &status) != 0) return FileStatus::kFailed;
  if (!S_ISREG(status.st_mode)) return FileStatus::kNotRegularFile;
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 ||
      ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return FileStatus::kFailed;
  }
  *out = std::move(opened);
  return FileStatus::kRegularFile;
}

class DescriptorReadBuffer : public FileReadBuffer {
 public:
  explicit DescriptorReadBuffer(ScopedFd fd) : fd_(std::move(fd)) {}

 protected:
  std::int64_t ReadFile(char* data, std::size_t size) override {
    ssize_t got;
    do {
      got = ::read(fd_.get(), data, size);
    } while (got < 0 && errno == EINTR);
    return got;
  }
  std::int64_t SeekFile(std::int64_t offset,
                        std::ios_base::seekdir from) override {
    const int whence = from == std::ios_base::beg   ? SEEK_SET
                       : from == std::ios_base::cur ? SEEK_CUR
                                                    : SEEK_END;
    return ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
  }

 private:
  ScopedFd fd_;
};

class DescriptorWritableFile : public WritableFile {
 public:
  explicit DescriptorWritableFile(ScopedFd fd) : fd_(std::move(fd)) {}

  bool Append(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(fd_.get(), data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }
  bool Sync() override { return ::fsync(fd_.get()) == 0; }
  bool Close() override { return fd_.Close(); }

 private:
  ScopedFd fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  FileStatus OpenForReading(const std::filesystem::path& path,
                            std::unique_ptr<std::istream>* in) const override {
    in->reset();
    ScopedFd fd;
    const FileStatus status = OpenRegularFile(path, O_RDONLY, &fd);
    if (status == FileStatus::kRegularFile) {
      *in = std::make_unique<OwningInputStream<DescriptorReadBuffer>>(
          std::move(fd));
    }
    return status;
  }

  FileStatus Touch(const std::filesystem::path& path) const override {
    ScopedFd fd;
    return OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, &fd);
  }

  FileStatus Inspect(const std::filesystem::path& path) const override {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
      return errno == ENOENT ? FileStatus::kMissing : FileStatus::kFailed;
    }
    return S_ISREG(status.st_mode) ? FileStatus::kRegularFile
                                   : FileStatus::kNotRegularFile;
  }

  std::unique_ptr<WritableFile> CreateNewFile(
      const std::filesystem::path& path) const override {
    // O_EXCL also refuses a link at the path, dangling or not.
    ScopedFd fd;
    if (OpenRegularFile(path, O_WRONLY | O_CREAT | O_EXCL, &fd) !=
        FileStatus::kRegularFile) {
      return nullptr;
    }
    return std::make_unique<DescriptorWritableFile>(std::move(fd));
  }

  bool Rename(const std::filesystem::path& from,
              const std::filesystem::path& to) const override {
    return std::rename(from.c_str(), to.c_str()) == 0;
  }

  bool SyncDirectory(const std::filesystem::path& directory) const override {
    int opened;
    do {
      opened = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return false;
    ScopedFd fd(opened);
    return ::fsync(fd.get()) == 0;
  }
};

}  // namespace

const FileSystem& DefaultFileSystem() {
  // Never destroyed: a worker that the exit drain gave up on may still be
  // using it while the program's static objects are destroyed.
  static const PosixFileSystem* const file_system = new PosixFileSystem();
  return *file_system;
}

}  // namespace heartbeat
}  // namespace nimbus
