// Byte streams under the standard codec: the reader and writer interfaces
// that a value serializer works on, and their implementations over a byte
// buffer. Multi-byte numbers are little-endian; alignment counts from the
// first byte of the message (the reader's offset, the writer's array size).
//
// A stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vireo {

// A reader needs only the first four operations below; a stream of one's
// own (over a memory-mapped file, a ring buffer) implements them and reads
// like the buffer reader. How long its message is, the serializer does not
// ask: for such a reader it bounds hostile counts by conservative limits
// instead (StandardCodecSerializer::kUnsizedByteLimit and
// kUnsizedValueLimit).
class ByteStreamReader {
 public:
  virtual ~ByteStreamReader() = default;
  // Reads one byte. On short data reports an invalid read and returns 0
  // without moving.
  virtual std::uint8_t ReadByte() = 0;
  // Copies `length` bytes to `destination`. On short data (also a zero-length
  // read past the end) reports an invalid read, copies nothing and does not
  // move.
  virtual void ReadBytes(std::uint8_t* destination, std::uint64_t length) = 0;
  // Advances to the next multiple of `alignment`, also past the end.
  virtual void ReadAlignment(std::uint8_t alignment) = 0;
  // The reader itself when it is a ByteBufferStreamReader, else null; lets
  // the serializer read a buffer without a virtual call per byte and bound
  // declared counts by the message's real length. Other readers keep the
  // default.
  virtual class ByteBufferStreamReader* AsByteBuffer() { return nullptr; }
};

class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;
  virtual void WriteByte(std::uint8_t byte) = 0;
  virtual void WriteBytes(const std::uint8_t* source, std::uint64_t length) = 0;
  // Appends zero bytes up to the next multiple of `alignment`.
  virtual void WriteAlignment(std::uint8_t alignment) = 0;
  // The writer itself when it is a ByteBufferStreamWriter, else null.
  virtual class ByteBufferStreamWriter* AsByteBuffer() { return nullptr; }
};

// Writes the line every short read reports, on the standard error stream.
void ReportInvalidRead();

// Reads a message held elsewhere; the bytes must outlive the reader.
class ByteBufferStreamReader final : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const std::uint8_t* bytes, std::size_t size)
      : bytes_(bytes), size_(size) {}

  std::uint8_t ReadByte() override {
    if (offset_ >= size_) {
      ReportInvalidRead();
      return 0;
    }
    return bytes_[offset_++];
  }
  void ReadBytes(std::uint8_t* destination, std::uint64_t length) override {
    // Neither the offset (which alignment may push past the end) nor the
    // length can overflow this test.
    if (offset_ > size_ || length > size_ - offset_) {
      ReportInvalidRead();
      return;
    }
    if (length != 0) std::memcpy(destination, bytes_ + offset_, length);
    offset_ += length;
  }
  void ReadAlignment(std::uint8_t alignment) override;
  // Like ReadBytes, but hands out where the bytes are instead of copying
  // them: on success sets `*data` to them (valid while the message is) and
  // advances; on short data reports, does not move and returns false.
  bool ReadInPlace(std::uint64_t length, const std::uint8_t** data) {
    if (offset_ > size_ || length > size_ - offset_) {
      ReportInvalidRead();
      return false;
    }
    *data = bytes_ + offset_;
    offset_ += length;
    return true;
  }
  // Bytes between the current position and the end (0 once past it).
  std::uint64_t RemainingBytes() const {
    return offset_ < size_ ? size_ - offset_ : 0;
  }

  ByteBufferStreamReader* AsByteBuffer() override { return this; }

  std::size_t offset() const { return offset_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* const bytes_;  // not owned
  const std::size_t size_;
  std::size_t offset_ = 0;
};

// Appends to a byte array held elsewhere; the array must outlive the writer.
class ByteBufferStreamWriter final : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<std::uint8_t>* buffer)
      : buffer_(buffer) {}

  void WriteByte(std::uint8_t byte) override { buffer_->push_back(byte); }
  void WriteBytes(const std::uint8_t* source, std::uint64_t length) override {
    if (length == 0) return;
    const std::size_t old_size = buffer_->size();
    buffer_->resize(old_size + length);
    std::memcpy(buffer_->data() + old_size, source, length);
  }
  void WriteAlignment(std::uint8_t alignment) override;
  ByteBufferStreamWriter* AsByteBuffer() override { return this; }

  // The array appended to.
  std::vector<std::uint8_t>* buffer() const { return buffer_; }

 private:
  std::vector<std::uint8_t>* const buffer_;  // not owned
};

}  // namespace vireo
