// A byte stream writer as a user of the library would write one: only the
// writer's own operations, over a growing byte vector. Tests and the codec
// fuzz target check that the codec writes through it exactly what it
// writes into its own buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "messaging/byte_streams.h"

namespace messaging_test {

class OwnWriter : public vireo::ByteStreamWriter {
 public:
  // `bytes` is not owned and must outlive the writer.
  explicit OwnWriter(std::vector<std::uint8_t>* bytes) : bytes_(bytes) {}
  void WriteByte(std::uint8_t byte) override { bytes_->push_back(byte); }
  void WriteBytes(const std::uint8_t* source, std::uint64_t length) override {
    bytes_->insert(bytes_->end(), source, source + length);
  }
  // Alignment is measured from the start of the message.
  void WriteAlignment(std::uint8_t alignment) override {
    while (bytes_->size() % alignment != 0) WriteByte(0);
  }

 private:
  std::vector<std::uint8_t>* const bytes_;
};

}  // namespace messaging_test
