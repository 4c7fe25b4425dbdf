// Decodes arbitrary bytes as a standard-codec message, then encodes the
// result and decodes that again. Decoding must never crash, overflow the
// stack or allocate more than the input (or, for a reader that cannot say
// its length, the documented limits) could hold; the encoded form of any
// decoded value must decode without a report and encode to the same bytes,
// through the buffer streams and through streams of one's own alike.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "messaging/byte_streams.h"
#include "messaging/standard_codec_serializer.h"
#include "messaging/standard_message_codec.h"
#include "messaging/tests/own_stream_writer.h"

namespace {

// Short or malformed input writes a line per failed read; keep them out of
// the fuzzer's log. Lines of the raw input's decodes are dropped unseen (a
// hostile count through an own reader may write a great many); those of
// the re-decodes are kept for their check.
std::ostringstream* diagnostics = nullptr;

// A reader and a writer with only the interfaces' own operations, so the
// serializer takes its general path for them.
class OwnReader : public vireo::ByteStreamReader {
 public:
  OwnReader(const std::uint8_t* bytes, std::size_t size)
      : bytes_(bytes), size_(size) {}
  std::uint8_t ReadByte() override {
    if (offset_ >= size_) {
      vireo::ReportInvalidRead();
      return 0;
    }
    return bytes_[offset_++];
  }
  void ReadBytes(std::uint8_t* destination, std::uint64_t length) override {
    if (offset_ > size_ || length > size_ - offset_) {
      vireo::ReportInvalidRead();
      return;
    }
    if (length != 0) std::memcpy(destination, bytes_ + offset_, length);
    offset_ += length;
  }
  void ReadAlignment(std::uint8_t alignment) override {
    if (offset_ % alignment != 0) offset_ += alignment - offset_ % alignment;
  }

 private:
  const std::uint8_t* const bytes_;
  const std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  diagnostics = new std::ostringstream();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto& serializer = vireo::StandardCodecSerializer::GetInstance();
  const auto& codec = vireo::StandardMessageCodec::GetInstance();
  static const std::uint8_t kNothing = 0;
  std::cerr.rdbuf(nullptr);  // a stream without a buffer drops output
  auto value = codec.DecodeMessage(size == 0 ? &kNothing : data, size);
  if (value == nullptr) std::abort();
  {
    OwnReader own(data, size);
    serializer.ReadValue(&own);  // bounded by the limits, not the input
  }
  const auto encoded = codec.EncodeMessage(*value);
  std::vector<std::uint8_t> through_own;
  messaging_test::OwnWriter own_writer(&through_own);
  serializer.WriteValue(*value, &own_writer);
  if (through_own != *encoded) std::abort();

  diagnostics->str("");
  std::cerr.rdbuf(diagnostics->rdbuf());
  // What the codec writes, it reads back silently and to the same bytes.
  auto again = codec.DecodeMessage(encoded->data(), encoded->size());
  OwnReader own(encoded->data(), encoded->size());
  const vireo::EncodableValue through_own_reader = serializer.ReadValue(&own);
  if (!diagnostics->str().empty()) {
    std::fprintf(stderr, "re-decoding reported: %s\n", diagnostics->str().c_str());
    std::abort();
  }
  if (*codec.EncodeMessage(*again) != *encoded) std::abort();
  if (*codec.EncodeMessage(through_own_reader) != *encoded) std::abort();
  return 0;
}
