// Reading values in the standard binary format, with the bounds that keep a
// short or hostile message from exhausting memory or stack.
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "messaging/standard_codec_internal.h"

namespace vireo {
namespace codec_internal {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and is copied as is");

namespace {

constinit thread_local ReadBudget budget;

// The most a message may claim. A buffer reader knows its message's
// length. Any other reader cannot be asked, so its message is taken to be
// as long as the documented limits.
ReadBudget FreshBudget(ByteStreamReader* reader) {
  if (ByteBufferStreamReader* buffer = reader->AsByteBuffer()) {
    return ReadBudget{reader, 0, buffer->size(), buffer->size()};
  }
  return ReadBudget{reader, 0, StandardCodecSerializer::kUnsizedValueLimit,
                    StandardCodecSerializer::kUnsizedByteLimit};
}

// Takes `amount` from `*available`; false, taking nothing, when it does not
// hold that much.
bool Claim(std::uint64_t* available, std::uint64_t amount) {
  if (amount > *available) return false;
  *available -= amount;
  return true;
}

// Counts the lists and maps that enclose the current read.
class DepthScope {
 public:
  DepthScope() { ++budget.depth; }
  ~DepthScope() { --budget.depth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool TooDeep() const {
    return budget.depth > StandardCodecSerializer::kMaxNestingDepth;
  }
};

// Reading is a template over the reader type: over the byte buffer reader
// (a final class) every byte access is a direct, inlined call, and its
// known length decides up front whether a read can succeed. Nested values
// go back through the serializer's virtual operations unless the
// serializer is the plain one, for which that is the same code.
template <typename Reader>
class ValueReader {
 public:
  static constexpr bool kBuffer =
      std::is_same_v<Reader, ByteBufferStreamReader>;

  ValueReader(const StandardCodecSerializer& serializer, Reader* reader)
      : serializer_(serializer), reader_(reader), plain_(IsPlain(serializer)) {}

  // Reads the payload of a value of `type` into `out`, which is null on
  // entry: values are built where they end up, not moved there.
  void ReadInto(std::uint8_t type, EncodableValue& out);

  std::uint32_t ReadSize() {
    const std::uint8_t first = reader_->ReadByte();
    if (first < kSize16Marker) return first;
    if (first == kSize16Marker) return ReadNumber<std::uint16_t>();
    return ReadNumber<std::uint32_t>();
  }

 private:
  void ReadElementInto(EncodableValue& out) {
    const std::uint8_t type = reader_->ReadByte();
    if (plain_) {
      ReadInto(type, out);
    } else {
      out = serializer_.ReadValueOfType(type, reader_);
    }
  }

  template <typename Number>
  Number ReadNumber() {
    std::uint8_t bytes[sizeof(Number)] = {};
    reader_->ReadBytes(bytes, sizeof(Number));
    Number number;
    std::memcpy(&number, bytes, sizeof(Number));
    return number;
  }

  // Strings and byte lists (`count` bytes, no alignment) and typed arrays
  // (`count` elements after their alignment). Fills `sequence`, empty on
  // entry. A short read reports once and leaves the sequence zero-filled;
  // when the message cannot hold that much the sequence stays empty
  // instead, with the same report.
  template <typename Sequence>
  void ReadSequence(std::uint32_t count, Sequence& sequence) {
    using Element = typename Sequence::value_type;
    const std::uint64_t length = std::uint64_t{count} * sizeof(Element);
    if constexpr (kBuffer) {
      if (length <= reader_->RemainingBytes()) {
        // Fails (and reports) only for an empty read past the end.
        const std::uint8_t* data = nullptr;
        if (!reader_->ReadInPlace(length, &data)) return;
        if constexpr (sizeof(Element) == 1) {
          // Built straight from the message: no zero filling first.
          const auto* first = reinterpret_cast<const Element*>(data);
          sequence.assign(first, first + count);
        } else {
          // The message need not be aligned in memory: copy, not cast.
          sequence.resize(count);
          if (length != 0) std::memcpy(sequence.data(), data, length);
        }
        return;
      }
      ReportInvalidRead();
      // Only the zero filling is charged: what was read, the message held.
      if (Claim(&budget.bytes, length)) sequence.resize(count);
    } else {
      // Whether the read will succeed cannot be known before it is made,
      // so every declared length is charged.
      if (!Claim(&budget.bytes, length)) {
        ReportInvalidRead();
        return;
      }
      sequence.resize(count);
      // An empty vector may have no storage; a reader is still handed a
      // valid destination, even for nothing.
      std::uint8_t nothing = 0;
      reader_->ReadBytes(
          count == 0 ? &nothing
                     : reinterpret_cast<std::uint8_t*>(sequence.data()),
          length);
    }
  }

  template <typename Element>
  void ReadTypedArray(EncodableValue& out) {
    auto& elements = out.variant().emplace<std::vector<Element>>();
    const std::uint32_t count = ReadSize();
    // Aligned after every count, also 0: that is where the writer pads.
    reader_->ReadAlignment(sizeof(Element));
    ReadSequence(count, elements);
  }

  void ReadContainer(std::uint8_t type, EncodableValue& out);

  const StandardCodecSerializer& serializer_;
  Reader* const reader_;
  const bool plain_;
};

template <typename Reader>
void ValueReader<Reader>::ReadInto(std::uint8_t type, EncodableValue& out) {
  internal::EncodableVariant& variant = out.variant();
  switch (type) {
    case kNullCode:
      return;
    case kTrueCode:
      variant.emplace<bool>(true);
      return;
    case kFalseCode:
      variant.emplace<bool>(false);
      return;
    case kInt32Code:
      variant.emplace<std::int32_t>(ReadNumber<std::int32_t>());
      return;
    case kInt64Code:
      variant.emplace<std::int64_t>(ReadNumber<std::int64_t>());
      return;
    case kDoubleCode:
      reader_->ReadAlignment(8);
      variant.emplace<double>(ReadNumber<double>());
      return;
    case kLargeIntCode:
    case kStringCode: {
      std::string& text = variant.emplace<std::string>();
      ReadSequence(ReadSize(), text);
      return;
    }
    case kByteListCode: {
      auto& bytes = variant.emplace<std::vector<std::uint8_t>>();
      ReadSequence(ReadSize(), bytes);
      return;
    }
    case kInt32ListCode:
      ReadTypedArray<std::int32_t>(out);
      return;
    case kInt64ListCode:
      ReadTypedArray<std::int64_t>(out);
      return;
    case kDoubleListCode:
      ReadTypedArray<double>(out);
      return;
    case kFloatListCode:
      ReadTypedArray<float>(out);
      return;
    case kListCode:
    case kMapCode:
      ReadContainer(type, out);
      return;
    default:
      ReportReadFault(
          "Unknown type in StandardCodecSerializer::ReadValueOfType: " +
          std::to_string(type));
      return;
  }
}

template <typename Reader>
void ValueReader<Reader>::ReadContainer(std::uint8_t type,
                                        EncodableValue& out) {
  DepthScope depth;
  if (depth.TooDeep()) {
    // Like an unknown type: null, and the stream stays after the type byte.
    // The enclosing lists still close normally.
    ReportReadFault(
        "Maximum nesting depth exceeded in "
        "StandardCodecSerializer::ReadValueOfType: " +
        std::to_string(StandardCodecSerializer::kMaxNestingDepth));
    return;
  }
  const std::uint32_t count = ReadSize();
  if (type == kListCode) {
    EncodableList& list = out.variant().emplace<EncodableList>();
    if (!Claim(&budget.values, count)) {
      ReportInvalidRead();
      return;
    }
    // Elements start as nulls and are read in place.
    list.resize(count);
    for (EncodableValue& element : list) ReadElementInto(element);
    return;
  }
  EncodableMap& map = out.variant().emplace<EncodableMap>();
  if (!Claim(&budget.values, std::uint64_t{count} * 2)) {
    ReportInvalidRead();
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    EncodableValue key;
    ReadElementInto(key);
    EncodableValue value;
    ReadElementInto(value);
    // Keys arrive in key order, so the end is the usual place; an
    // equivalent key already present keeps its first pair.
    map.emplace_hint(map.end(), std::move(key), std::move(value));
  }
}

}  // namespace

MessageReadScope::MessageReadScope(ByteStreamReader* reader) {
  if (budget.reader == reader) return;
  saved_ = budget;
  restore_ = true;
  budget = FreshBudget(reader);
}

MessageReadScope::~MessageReadScope() {
  if (restore_) budget = saved_;
}

std::uint32_t ReadSize(ByteStreamReader* reader) {
  return ValueReader<ByteStreamReader>(StandardCodecSerializer::GetInstance(),
                                       reader)
      .ReadSize();
}

void ReadMessage(const StandardCodecSerializer& serializer,
                 ByteBufferStreamReader* reader, EncodableValue* out) {
  MessageReadScope message(reader);
  const std::uint8_t type = reader->ReadByte();
  if (IsPlain(serializer)) {
    ValueReader<ByteBufferStreamReader>(serializer, reader).ReadInto(type, *out);
  } else {
    *out = serializer.ReadValueOfType(type, reader);
  }
}

EncodableValue ReadValueOfType(const StandardCodecSerializer& serializer,
                               std::uint8_t type, ByteStreamReader* reader) {
  MessageReadScope message(reader);
  EncodableValue value;
  if (ByteBufferStreamReader* buffer = reader->AsByteBuffer()) {
    ValueReader<ByteBufferStreamReader>(serializer, buffer)
        .ReadInto(type, value);
  } else {
    ValueReader<ByteStreamReader>(serializer, reader).ReadInto(type, value);
  }
  return value;
}

}  // namespace codec_internal
}  // namespace vireo
