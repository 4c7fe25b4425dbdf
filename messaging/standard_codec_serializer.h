// StandardCodecSerializer: writes and reads one EncodableValue in the
// standard binary format, the format the script side's standard message
// codec speaks. A value is one type byte and its payload:
//
//   0 null   1 true   2 false   3 int32   4 int64   6 double (aligned to 8)
//   5, 7 string   8 byte list   9 int32 list (aligned to 4)
//   10 int64 list, 11 double list (aligned to 8)   12 list   13 map
//   14 float list (aligned to 4)
//
// Counts take one byte below 254, else 254 and 16 bits, else 255 and 32 bits.
// Typed arrays are padded to their alignment after the count, also when
// empty, because the reader aligns there whatever the count.
// Codes above 14 belong to codec extensions: a subclass overrides WriteValue
// and ReadValueOfType for its own types and hands everything else to these.
// Nested values go through the virtual operations, so an override also sees
// them.
//
// Reading never fails as a whole: short data reads as zeros with one
// "Invalid read in StandardCodecByteStreamReader" line per failed read, an
// unknown code as null with one line. Reading is bounded for hostile input
// by the length of the whole message (a ByteBufferStreamReader's size):
// - a declared size larger than the message reads as empty of its kind,
//   with the invalid-read line, instead of being allocated; any size up to
//   the message's length reads as above (zero-filled where data is short);
// - the zero filling of short reads in one message adds up to at most its
//   length, and its list and map counts together declare at most as many
//   values as it has bytes (a map entry is two values); past either bound a
//   value reads as empty, with the invalid-read line;
// - lists and maps nested deeper than kMaxNestingDepth read as null with
//   one line.
// So a message can exhaust neither memory nor stack. A reader of one's own
// cannot say how long its message is, so for it the bounds are the
// documented limits below instead of the message's length; every declared
// size counts against them, read or not.
//
// The serializer has no state; one instance may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messaging/byte_streams.h"
#include "messaging/encodable_value.h"

namespace vireo {

class StandardCodecSerializer {
 public:
  // How many lists and maps may enclose one another in a message read.
  static constexpr int kMaxNestingDepth = 128;
  // For a reader other than ByteBufferStreamReader: how many bytes the
  // strings and arrays of one message may declare, and how many values its
  // list and map counts. A hostile count then costs at most some tens of
  // MiB; a larger message must be read through a ByteBufferStreamReader.
  static constexpr std::uint64_t kUnsizedByteLimit = std::uint64_t{64} << 20;
  static constexpr std::uint64_t kUnsizedValueLimit = std::uint64_t{1} << 20;

  StandardCodecSerializer() = default;
  virtual ~StandardCodecSerializer() = default;

  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  // The process-wide plain serializer, made on first use (safe under
  // concurrent first use) and never destroyed.
  static const StandardCodecSerializer& GetInstance();

  // Writes `value`'s type byte and payload. A custom value is written as
  // null, with a line on the standard error stream.
  virtual void WriteValue(const EncodableValue& value,
                          ByteStreamWriter* stream) const;

  // Reads the payload of a value whose type byte `type` was just read.
  virtual EncodableValue ReadValueOfType(std::uint8_t type,
                                         ByteStreamReader* stream) const;

  // Reads one type byte and the value it starts.
  EncodableValue ReadValue(ByteStreamReader* stream) const;

  // Counts of bytes, elements or entries. A count read from short data is 0.
  std::uint32_t ReadSize(ByteStreamReader* stream) const;
  // Sizes must stay below 2^32; only the low 32 bits are written.
  void WriteSize(std::size_t size, ByteStreamWriter* stream) const;
};

}  // namespace vireo
