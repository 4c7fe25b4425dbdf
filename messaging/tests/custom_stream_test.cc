// Streams of one's own, implementing only the four operations of the
// reader and writer interfaces, against the byte buffer streams.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "messaging/byte_streams.h"
#include "messaging/standard_codec_serializer.h"
#include "messaging/standard_message_codec.h"
#include "messaging/tests/own_stream_writer.h"
#include "messaging/tests/test_support.h"

namespace vireo {
namespace {

using messaging_test::Bytes;
using messaging_test::StderrCapture;

constexpr char kInvalidStreamRead[] =
    "Invalid read in StandardCodecByteStreamReader";

// A reader with nothing beyond the interface's four operations, as a user
// would write one over a memory-mapped file. It keeps its own copy of the
// message and notes the longest read it was asked for.
class OwnReader : public ByteStreamReader {
 public:
  explicit OwnReader(std::vector<std::uint8_t> bytes)
      : bytes_(std::move(bytes)) {}

  std::uint8_t ReadByte() override {
    if (offset_ >= bytes_.size()) {
      ReportInvalidRead();
      return 0;
    }
    return bytes_[offset_++];
  }
  void ReadBytes(std::uint8_t* destination, std::uint64_t length) override {
    if (length > longest_read_) longest_read_ = length;
    if (offset_ > bytes_.size() || length > bytes_.size() - offset_) {
      ReportInvalidRead();
      return;
    }
    if (length != 0) std::memcpy(destination, bytes_.data() + offset_, length);
    offset_ += length;
  }
  void ReadAlignment(std::uint8_t alignment) override {
    if (offset_ % alignment != 0) offset_ += alignment - offset_ % alignment;
  }

  std::size_t offset() const { return offset_; }
  std::uint64_t longest_read() const { return longest_read_; }

 private:
  const std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  std::uint64_t longest_read_ = 0;
};

struct ReadResult {
  EncodableValue value;
  std::vector<std::string> lines;
  std::size_t offset = 0;
};

template <typename Reader>
ReadResult ReadThrough(Reader* reader) {
  StderrCapture capture;
  ReadResult result;
  result.value = StandardCodecSerializer::GetInstance().ReadValue(reader);
  result.lines = capture.TakeLines();
  result.offset = reader->offset();
  return result;
}

// Whatever the buffer reader makes of a message, an own reader makes the
// same: value, reports and where the stream stops. That includes short
// data, whose declared sizes fit the message: zeros where nothing was read.
TEST(OwnReader, ReadsLikeTheBufferReader) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    EncodableValue value;
    int invalid_reads;
  } cases[] = {
      {"string", Bytes({0x07, 0x02, 'h', 'i'}), EncodableValue("hi"), 0},
      {"string longer than what is left", Bytes({0x07, 0x03, 'a', 'b'}),
       EncodableValue(std::string(3, '\0')), 1},
      {"byte list cut short", Bytes({0x08, 0x03, 1, 2}),
       EncodableValue(std::vector<std::uint8_t>(3, 0)), 1},
      {"float list cut by its alignment", Bytes({0x0E, 0x01, 0, 0, 0x80, 0x3F}),
       EncodableValue(std::vector<float>{0.0f}), 1},
      {"empty int32 list at the end", Bytes({0x09, 0x00}),
       EncodableValue(std::vector<std::int32_t>{}), 1},
      {"short double", Bytes({0x06, 0, 0, 0, 0, 0, 0, 0, 1}),
       EncodableValue(0.0), 1},
      {"list of 4 in 4 bytes", Bytes({0x0C, 0x04, 0x00, 0x00}),
       EncodableValue(EncodableList(4, EncodableValue())), 2},
      {"double inside a list",
       Bytes({0x0C, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}),
       EncodableValue(EncodableList{2.0}), 0},
      {"map with a repeated key",
       Bytes({0x0D, 0x02, 0x01, 0x03, 0x01, 0, 0, 0, 0x01, 0x02}),
       EncodableValue(EncodableMap{{true, 1}}), 0},
      {"size escape cut short", Bytes({0x07, 0xFE, 0x01}), EncodableValue(""),
       1},
      {"empty message", {}, EncodableValue(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnReader own(c.bytes);
    const ReadResult through_own = ReadThrough(&own);
    ByteBufferStreamReader buffer(c.bytes.data(), c.bytes.size());
    const ReadResult through_buffer = ReadThrough(&buffer);
    EXPECT_EQ(through_own.value, c.value);
    EXPECT_EQ(through_own.lines,
              std::vector<std::string>(c.invalid_reads, kInvalidStreamRead));
    EXPECT_EQ(through_own.offset, through_buffer.offset);
    EXPECT_EQ(through_buffer.value, c.value);
    EXPECT_EQ(through_buffer.lines, through_own.lines);
  }
}

// An own reader cannot say how long its message is, so hostile counts are
// held to the documented limits instead: past them the value reads as
// empty without the reader being asked for the bytes.
TEST(OwnReader, HostileCountsStayWithinTheLimits) {
  constexpr std::uint64_t kBytes = StandardCodecSerializer::kUnsizedByteLimit;
  constexpr std::uint64_t kValues = StandardCodecSerializer::kUnsizedValueLimit;
  const auto size32 = [](std::uint64_t n) {
    return Bytes({0xFF, static_cast<int>(n & 0xFF),
                  static_cast<int>((n >> 8) & 0xFF),
                  static_cast<int>((n >> 16) & 0xFF),
                  static_cast<int>((n >> 24) & 0xFF)});
  };
  const auto message = [&](int code, std::uint64_t n) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(code)};
    const auto size = size32(n);
    bytes.insert(bytes.end(), size.begin(), size.end());
    bytes.push_back('a');
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    EncodableValue value;
  } cases[] = {
      {"string of 2^32 - 1 bytes", message(0x07, 0xFFFFFFFF),
       EncodableValue("")},
      {"byte list one past the limit", message(0x08, kBytes + 1),
       EncodableValue(std::vector<std::uint8_t>{})},
      {"double list past the limit", message(0x0B, kBytes / 8 + 1),
       EncodableValue(std::vector<double>{})},
      {"list of 2^32 - 1 values", message(0x0C, 0xFFFFFFFF),
       EncodableValue(EncodableList{})},
      {"list one past the limit", message(0x0C, kValues + 1),
       EncodableValue(EncodableList{})},
      {"map of half the limit and one", message(0x0D, kValues / 2 + 1),
       EncodableValue(EncodableMap{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnReader own(c.bytes);
    const ReadResult result = ReadThrough(&own);
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.lines, std::vector<std::string>{kInvalidStreamRead});
    EXPECT_LE(own.longest_read(), 4u);  // the size field, nothing more
  }

  // At the limit the declared bytes are still asked for and, missing,
  // read as zeros.
  OwnReader own(message(0x08, kBytes));
  const ReadResult at_limit = ReadThrough(&own);
  EXPECT_EQ(own.longest_read(), kBytes);
  EXPECT_EQ(at_limit.value.Get<std::vector<std::uint8_t>>().size(), kBytes);
  EXPECT_EQ(at_limit.lines, std::vector<std::string>{kInvalidStreamRead});
}

// Every kind, sizes on both sides of each escape, alignment after odd
// offsets and after a long size, a custom value (written as null).
EncodableValue EveryKind() {
  return EncodableMap{
      {EncodableValue(), EncodableList{true, false, -7, std::int64_t{1} << 40}},
      {1, EncodableList{std::string(253, 'a'), std::string(254, 'b'),
                        std::vector<double>{1.5}, 0.25}},
      {2, EncodableList{std::string(65535, 'c'), std::string(65536, 'd'),
                        std::vector<std::int64_t>{-1}, 2.5}},
      {3, EncodableList{std::vector<std::uint8_t>{}, std::vector<std::int32_t>{},
                        std::vector<float>{}, std::vector<double>{},
                        std::vector<std::int64_t>{}, ""}},
      {"floats", std::vector<float>{0.5f, -2.0f, 3.0f}},
      {"int32s", EncodableList{7, std::vector<std::int32_t>(300, 9)}},
      {"custom", CustomEncodableValue(5)},
      {EncodableList{1, 2}, EncodableMap{{"nested", EncodableMap{}}}},
  };
}

// Writing through an own writer gives the buffer writer's bytes, also when
// the array already holds bytes (alignment counts from the array's start).
TEST(OwnWriter, WritesLikeTheBufferWriter) {
  const EncodableValue value = EveryKind();
  for (const std::size_t already : {0, 1, 3, 5}) {
    SCOPED_TRACE(already);
    const std::vector<std::uint8_t> prefix(already, 0xAB);
    std::vector<std::uint8_t> through_own = prefix;
    std::vector<std::uint8_t> through_buffer = prefix;
    StderrCapture capture;
    messaging_test::OwnWriter own(&through_own);
    StandardCodecSerializer::GetInstance().WriteValue(value, &own);
    ByteBufferStreamWriter buffer(&through_buffer);
    StandardCodecSerializer::GetInstance().WriteValue(value, &buffer);
    EXPECT_EQ(through_own, through_buffer);
    EXPECT_EQ(capture.TakeLines().size(), 2u);  // one per custom value
    if (already == 0) {
      EXPECT_EQ(through_buffer,
                *StandardMessageCodec::GetInstance().EncodeMessage(value));
    }
  }
}

}  // namespace
}  // namespace vireo
