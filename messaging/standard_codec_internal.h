// Internals of the standard codec, shared by its files (the serializer's
// public operations, the reading and writing machinery, the message codec)
// and its tests. Nothing here is for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messaging/byte_streams.h"
#include "messaging/encodable_value.h"
#include "messaging/standard_codec_serializer.h"

namespace vireo {
namespace codec_internal {

enum TypeCode : std::uint8_t {
  kNullCode = 0,
  kTrueCode = 1,
  kFalseCode = 2,
  kInt32Code = 3,
  kInt64Code = 4,
  kLargeIntCode = 5,  // read only: decoded as a string
  kDoubleCode = 6,
  kStringCode = 7,
  kByteListCode = 8,
  kInt32ListCode = 9,
  kInt64ListCode = 10,
  kDoubleListCode = 11,
  kListCode = 12,
  kMapCode = 13,
  kFloatListCode = 14,
};

inline constexpr std::uint8_t kSize16Marker = 254;
inline constexpr std::uint8_t kSize32Marker = 255;

// Writes `line` and a line end to the standard error stream as one write,
// so lines from several threads do not interleave.
void ReportLine(const std::string& line);

// Collects, on this thread and while it lives, the faults that reading
// reports (short reads, unknown type codes, nesting too deep) instead of
// writing their lines. For a reader to which any fault makes the whole
// message invalid and which says so once, itself: the method codec. Scopes
// nest; the innermost collects.
class ReadFaultCollector {
 public:
  ReadFaultCollector();
  ~ReadFaultCollector();
  ReadFaultCollector(const ReadFaultCollector&) = delete;
  ReadFaultCollector& operator=(const ReadFaultCollector&) = delete;

  bool faulted() const { return faulted_; }

  // Hands a fault to this thread's collector; false when there is none.
  static bool Collect();

 private:
  ReadFaultCollector* const outer_;
  bool faulted_ = false;
};

// A read fault's line: collected when a collector is there, else written.
void ReportReadFault(const std::string& line);

// Whether `serializer` is the plain StandardCodecSerializer, not an
// extension: then nested values need no call through the virtual
// operations, because those would run this same code.
bool IsPlain(const StandardCodecSerializer& serializer);

// The machinery behind the serializer's public operations.
EncodableValue ReadValueOfType(const StandardCodecSerializer& serializer,
                               std::uint8_t type, ByteStreamReader* reader);
std::uint32_t ReadSize(ByteStreamReader* reader);
// What ReadValue does, into `*out` (null on entry), where the plain
// serializer builds the value in place rather than moving it there.
void ReadMessage(const StandardCodecSerializer& serializer,
                 ByteBufferStreamReader* reader, EncodableValue* out);
void WriteValue(const StandardCodecSerializer& serializer,
                const EncodableValue& value, ByteStreamWriter* writer);
void WriteSize(std::size_t size, ByteStreamWriter* writer);

// How much of one message a read may still claim. Every value takes at
// least one byte, so the counts in a message can declare at most as many
// values as it has bytes, and a short read never needs to zero-fill more
// than the message's length; past either bound a value reads as empty.
// The bounds hold for the whole message, not per value: otherwise a small
// message of many short strings, each declaring nearly the message's
// length, would hold memory quadratic in its size.
struct ReadBudget {
  const ByteStreamReader* reader = nullptr;  // the message's; null: none
  int depth = 0;                  // lists and maps enclosing the read
  std::uint64_t values = 0;       // values the counts may still declare
  std::uint64_t bytes = 0;        // bytes the reads may still allocate
};

// Makes every read over `reader` while it lives part of one message that
// shares one budget. The serializer's ReadValue and ReadValueOfType open
// one (a no-op when the reader's message is open already), so whatever an
// extension's override reads within them shares it too. A read over
// another reader inside it (an extension decoding an embedded message) gets
// a budget of its own; the outer one comes back after. Per thread; scopes
// nest strictly.
class MessageReadScope {
 public:
  explicit MessageReadScope(ByteStreamReader* reader);
  ~MessageReadScope();
  MessageReadScope(const MessageReadScope&) = delete;
  MessageReadScope& operator=(const MessageReadScope&) = delete;

 private:
  ReadBudget saved_;
  bool restore_ = false;
};

}  // namespace codec_internal
}  // namespace vireo
