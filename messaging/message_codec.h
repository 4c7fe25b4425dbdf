// MessageCodec: turns whole messages into values of type T and back. Typed
// channels use one to decode what arrives and encode their replies. Codecs
// are stateless after construction and are shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vireo {

template <typename T>
class MessageCodec {
 public:
  MessageCodec() = default;
  virtual ~MessageCodec() = default;

  MessageCodec(const MessageCodec&) = delete;
  MessageCodec& operator=(const MessageCodec&) = delete;

  // Decodes `size` bytes at `message`. Returns the value, owned by the
  // caller, or null when no value could be made.
  virtual std::unique_ptr<T> DecodeMessage(const std::uint8_t* message,
                                           std::size_t size) const = 0;

  // Encodes `message` into a new byte array owned by the caller.
  virtual std::unique_ptr<std::vector<std::uint8_t>> EncodeMessage(
      const T& message) const = 0;
};

}  // namespace vireo
