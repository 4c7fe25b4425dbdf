// The heartbeat store's file operations on Windows: handles opened with
// CreateFileW and checked with GetFileType and their attributes,
// FlushFileBuffers before a write-through replace.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <utility>

#include "heartbeat/file_read_buffer.h"
#include "heartbeat/file_system.h"

namespace nimbus {
namespace heartbeat {

namespace {

// Other programs may read, write, rename and delete a heartbeat file that
// is open here, as they may while it is closed.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The largest piece one ReadFile or WriteFile call moves.
constexpr std::size_t kMaxPiece = 1 << 20;

// Owns a file handle; closed at destruction unless Close was called.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~ScopedHandle() { Close(); }

  HANDLE get() const { return handle_; }
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// What a failed CreateFileW on `path` means. A folder cannot be opened as a
// file (access is denied); its attributes tell it apart, and since nothing
// is opened after this look, it races with nothing.
FileStatus StatusOfFailedOpen(const std::filesystem::path& path, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return FileStatus::kMissing;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileStatus::kNotRegularFile;
  }
  return FileStatus::kFailed;
}

// Opens `path` and checks that what was opened is a file on a disk: not a
// device or pipe that a link leads to (GetFileType), not a folder.
FileStatus OpenRegularFile(const std::filesystem::path& path, DWORD access,
                           DWORD disposition, ScopedHandle* out) {
  const HANDLE handle =
      CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return StatusOfFailedOpen(path, GetLastError());
  }
  ScopedHandle opened(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return FileStatus::kNotRegularFile;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) {
    return FileStatus::kFailed;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileStatus::kNotRegularFile;
  }
  *out = std::move(opened);
  return FileStatus::kRegularFile;
}

class HandleReadBuffer : public FileReadBuffer {
 public:
  explicit HandleReadBuffer(ScopedHandle handle) : handle_(std::move(handle)) {}

 protected:
  std::int64_t ReadFile(char* data, std::size_t size) override {
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), data,
                    static_cast<DWORD>(std::min(size, kMaxPiece)), &got,
                    nullptr)) {
      return -1;
    }
    return got;
  }
  std::int64_t SeekFile(std::int64_t offset,
                        std::ios_base::seekdir from) override {
    const DWORD method = from == std::ios_base::beg   ? FILE_BEGIN
                         : from == std::ios_base::cur ? FILE_CURRENT
                                                      : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_.get(), distance, &position, method)) {
      return -1;
    }
    return position.QuadPart;
  }

 private:
  ScopedHandle handle_;
};

class HandleWritableFile : public WritableFile {
 public:
  explicit HandleWritableFile(ScopedHandle handle)
      : handle_(std::move(handle)) {}

  bool Append(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(handle_.get(), data,
                     static_cast<DWORD>(std::min(size, kMaxPiece)), &written,
                     nullptr) ||
          written == 0) {
        return false;
      }
      data += written;
      size -= written;
    }
    return true;
  }
  bool Sync() override { return FlushFileBuffers(handle_.get()) != 0; }
  bool Close() override { return handle_.Close(); }

 private:
  ScopedHandle handle_;
};

class WindowsFileSystem : public FileSystem {
 public:
  FileStatus OpenForReading(const std::filesystem::path& path,
                            std::unique_ptr<std::istream>* in) const override {
    in->reset();
    ScopedHandle handle;
    const FileStatus status =
        OpenRegularFile(path, GENERIC_READ, OPEN_EXISTING, &handle);
    if (status == FileStatus::kRegularFile) {
      *in = std::make_unique<OwningInputStream<HandleReadBuffer>>(
          std::move(handle));
    }
    return status;
  }

  FileStatus Touch(const std::filesystem::path& path) const override {
    ScopedHandle handle;
    return OpenRegularFile(path, FILE_APPEND_DATA, OPEN_ALWAYS, &handle);
  }

  FileStatus Inspect(const std::filesystem::path& path) const override {
    // Opened for its attributes only: no data is read, nothing is locked.
    ScopedHandle handle;
    return OpenRegularFile(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, &handle);
  }

  std::unique_ptr<WritableFile> CreateNewFile(
      const std::filesystem::path& path) const override {
    // CREATE_NEW also refuses a link at the path, dangling or not.
    ScopedHandle handle;
    if (OpenRegularFile(path, GENERIC_WRITE, CREATE_NEW, &handle) !=
        FileStatus::kRegularFile) {
      return nullptr;
    }
    return std::make_unique<HandleWritableFile>(std::move(handle));
  }

  bool Rename(const std::filesystem::path& from,
              const std::filesystem::path& to) const override {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  bool SyncDirectory(const std::filesystem::path&) const override {
    return true;
  }
};

}  // namespace

const FileSystem& DefaultFileSystem() {
  // Never destroyed: a worker that the exit drain gave up on may still be
  // using it while the program's static objects are destroyed.
  static const WindowsFileSystem* const file_system = new WindowsFileSystem();
  return *file_system;
}

}  // namespace heartbeat
}  // namespace nimbus
