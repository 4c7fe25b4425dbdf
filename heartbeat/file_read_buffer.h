// FileReadBuffer: the stream buffer of the heartbeat store's reads, over a
// file that the platform's FileSystem opened itself (file_system.h), since
// a standard file stream cannot be made from an open file.
//
// A platform subclass reads and seeks its own handle; this class keeps a
// small buffer and turns a failed read into the stream's badbit (by
// throwing from underflow, which the stream catches).
//
// Thread-safety: one thread at a time, like any stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <istream>
#include <streambuf>

namespace nimbus {
namespace heartbeat {

class FileReadBuffer : public std::streambuf {
 public:
  FileReadBuffer() = default;
  FileReadBuffer(const FileReadBuffer&) = delete;
  FileReadBuffer& operator=(const FileReadBuffer&) = delete;

 protected:
  // Reads at most `size` bytes at the file's position into `data`: the
  // count read (0 at the end of the file), or -1 when the read failed.
  virtual std::int64_t ReadFile(char* data, std::size_t size) = 0;
  // Moves the file's position; the new position, or -1 on failure.
  virtual std::int64_t SeekFile(std::int64_t offset,
                                std::ios_base::seekdir from) = 0;

  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  char buffer_[4096];
};

// An input stream that owns its buffer, of type `Buffer` (a FileReadBuffer
// made from `Argument`).
template <typename Buffer>
class OwningInputStream : public std::istream {
 public:
  template <typename Argument>
  explicit OwningInputStream(Argument&& argument)
      : std::istream(nullptr), buffer_(static_cast<Argument&&>(argument)) {
    rdbuf(&buffer_);
  }

 private:
  Buffer buffer_;
};

}  // namespace heartbeat
}  // namespace nimbus
