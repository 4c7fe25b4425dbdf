#include "messaging/standard_codec_serializer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iostream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace vireo {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and is copied as is");

namespace {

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

constexpr std::uint8_t kSize16Marker = 254;
constexpr std::uint8_t kSize32Marker = 255;

// Per-thread state of the message being read: how deeply lists and maps
// enclose the current read, how many more values their counts may still
// declare, and how many more bytes short reads may still zero-fill. Every
// value in a message takes at least one byte, so the counts inside one
// message can declare at most as many values as the message has bytes; a
// message that declares more is short data. Zero filling is bounded by the
// message size for the whole message, not per value: otherwise many short
// strings that each declare nearly the message's size would make a small
// message hold memory quadratic in its size. The state follows the reader:
// a read over another reader (an extension decoding an embedded message)
// gets a fresh state, and the outer one comes back afterwards.
struct ReadState {
  const ByteStreamReader* reader = nullptr;
  int depth = 0;
  std::uint64_t value_budget = 0;
  std::uint64_t fill_budget = 0;
};
thread_local ReadState read_state;

class ContainerScope {
 public:
  ContainerScope(const ByteStreamReader* reader, std::uint64_t message_size) {
    if (read_state.reader != reader) {
      saved_ = read_state;
      restore_ = true;
      read_state =
          ReadState{reader, 0, reader->RemainingBytes(), message_size};
    }
    ++read_state.depth;
  }
  ~ContainerScope() {
    --read_state.depth;
    if (restore_) read_state = saved_;
  }
  ContainerScope(const ContainerScope&) = delete;
  ContainerScope& operator=(const ContainerScope&) = delete;

  bool TooDeep() const {
    return read_state.depth > StandardCodecSerializer::kMaxNestingDepth;
  }

  // Charges `values` declared values; false when the message cannot hold
  // them.
  bool Reserve(std::uint64_t values) {
    if (values > read_state.value_budget) return false;
    read_state.value_budget -= values;
    return true;
  }

 private:
  ReadState saved_;
  bool restore_ = false;
};

void ReportLine(const std::string& line) { std::cerr << line + "\n"; }

// Reading and writing are templates over the stream type: over the byte
// buffer streams (final classes) every byte access is a direct, inlined
// call. Nested values go back through the serializer's virtual operations
// unless the serializer is the plain one, for which that is the same code.
bool IsPlain(const StandardCodecSerializer& serializer) {
  return typeid(serializer) == typeid(StandardCodecSerializer);
}

template <typename Reader>
class ValueReader {
 public:
  ValueReader(const StandardCodecSerializer& serializer, Reader* reader)
      : serializer_(serializer), reader_(reader), plain_(IsPlain(serializer)) {}

  EncodableValue ReadOfType(std::uint8_t type) {
    EncodableValue value;
    ReadInto(type, value);
    return value;
  }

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

  // Strings and byte lists: `count` bytes, no alignment.
  // Fills `bytes`, empty on entry (built in place in its value).
  template <typename Bytes>
  void ReadByteSequence(std::uint32_t count, Bytes& bytes) {
    if (count > reader_->RemainingBytes()) {
      // A short read leaves the value zero-filled, as long as that costs no
      // more memory than the message itself; a larger count reads as empty.
      ReportInvalidRead();
      if (MayZeroFill(count)) bytes.resize(count);
      return;
    }
    if constexpr (std::is_same_v<Reader, ByteBufferStreamReader>) {
      // Built straight from the message: no zero filling, no second copy.
      const std::uint8_t* data = nullptr;
      if (reader_->ReadInPlace(count, &data)) {
        const auto* first =
            reinterpret_cast<const typename Bytes::value_type*>(data);
        bytes.assign(first, first + count);
      }
    } else {
      bytes.resize(count);
      reader_->ReadBytes(reinterpret_cast<std::uint8_t*>(bytes.data()), count);
    }
  }

  // Typed arrays: aligned to their element size after the count (also when
  // the count is 0), then copied as one block.
  template <typename Element>
  std::vector<Element> ReadTypedArray(std::uint32_t count) {
    std::vector<Element> elements;
    reader_->ReadAlignment(sizeof(Element));
    const std::uint64_t length = std::uint64_t{count} * sizeof(Element);
    if (length > reader_->RemainingBytes()) {
      ReportInvalidRead();  // Zero-filled within the same bound as above.
      if (MayZeroFill(length)) elements.resize(count);
      return elements;
    }
    elements.resize(count);
    reader_->ReadBytes(reinterpret_cast<std::uint8_t*>(elements.data()),
                       length);
    return elements;
  }

  void ReadContainer(std::uint8_t type, EncodableValue& out);

  // Whether a short read may leave `bytes` zero bytes in its value: only
  // while they fit in the message size, charged across the whole message
  // when the read is inside one of its lists or maps.
  bool MayZeroFill(std::uint64_t bytes) {
    if (read_state.reader != reader_) return bytes <= MessageSize();
    if (bytes > read_state.fill_budget) return false;
    read_state.fill_budget -= bytes;
    return true;
  }

  // The whole message's length when the reader is a buffer, else what is
  // left of it: the most a short read may allocate.
  std::uint64_t MessageSize() {
    if (ByteBufferStreamReader* buffer = reader_->AsByteBuffer()) {
      return buffer->size();
    }
    return reader_->RemainingBytes();
  }

  const StandardCodecSerializer& serializer_;
  Reader* const reader_;
  const bool plain_;
};

// Appends to a byte array through a plain pointer. The array is grown
// ahead of the writes, zero-filled, so padding only moves the position;
// Finish cuts it back to what was written.
class RawWriter {
 public:
  explicit RawWriter(std::vector<std::uint8_t>* bytes)
      : bytes_(*bytes), offset_(bytes->size()) {
    bytes_.resize(offset_ + kInitialRoom);
  }
  void WriteByte(std::uint8_t byte) {
    *Room(1) = byte;
    ++offset_;
  }
  void WriteBytes(const std::uint8_t* source, std::uint64_t length) {
    if (length == 0) return;
    std::memcpy(Room(length), source, length);
    offset_ += length;
  }
  void WriteAlignment(std::uint8_t alignment) {
    const std::size_t remainder = offset_ % alignment;
    if (remainder == 0) return;
    Room(alignment - remainder);
    offset_ += alignment - remainder;
  }
  void Finish() { bytes_.resize(offset_); }

 private:
  // Most messages are small: one allocation covers them.
  static constexpr std::size_t kInitialRoom = 256;

  // Inlined into every write; growing is the rare, out-of-line case.
  [[gnu::always_inline]] std::uint8_t* Room(std::uint64_t length) {
    if (bytes_.size() - offset_ < length) [[unlikely]] Grow(length);
    return bytes_.data() + offset_;
  }
  [[gnu::noinline]] void Grow(std::uint64_t length) {
    bytes_.resize(std::max<std::uint64_t>(bytes_.size() * 2, offset_ + length));
  }

  std::vector<std::uint8_t>& bytes_;
  std::size_t offset_;
};

template <typename Writer>
class ValueWriter {
 public:
  ValueWriter(const StandardCodecSerializer& serializer, Writer* writer)
      : serializer_(serializer), writer_(writer), plain_(IsPlain(serializer)) {}

  void Write(const EncodableValue& value);

  // Sizes below 254, the usual case, are inlined into every caller.
  [[gnu::always_inline]] void WriteSize(std::size_t size) {
    if (size < kSize16Marker) [[likely]] {
      writer_->WriteByte(static_cast<std::uint8_t>(size));
      return;
    }
    WriteLargeSize(size);
  }

 private:
  [[gnu::noinline]] void WriteLargeSize(std::size_t size) {
    if (size <= 0xFFFF) {
      writer_->WriteByte(kSize16Marker);
      WriteNumber(static_cast<std::uint16_t>(size));
    } else {
      writer_->WriteByte(kSize32Marker);
      WriteNumber(static_cast<std::uint32_t>(size));
    }
  }

  void WriteElement(const EncodableValue& value) {
    // The raw writer serves only the plain serializer.
    if constexpr (std::is_base_of_v<ByteStreamWriter, Writer>) {
      if (!plain_) {
        serializer_.WriteValue(value, writer_);
        return;
      }
    }
    Write(value);
  }

  template <typename Number>
  void WriteNumber(Number number) {
    std::uint8_t bytes[sizeof(Number)];
    std::memcpy(bytes, &number, sizeof(Number));
    writer_->WriteBytes(bytes, sizeof(Number));
  }

  // The padding is written also for an empty array: the reader aligns after
  // every count, so an unpadded empty array would shift the values after it.
  template <typename Element>
  void WriteTypedArray(std::uint8_t code, const std::vector<Element>& elements) {
    writer_->WriteByte(code);
    WriteSize(elements.size());
    writer_->WriteAlignment(sizeof(Element));
    if (elements.empty()) return;
    writer_->WriteBytes(reinterpret_cast<const std::uint8_t*>(elements.data()),
                        elements.size() * sizeof(Element));
  }

  const StandardCodecSerializer& serializer_;
  Writer* const writer_;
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
    case kStringCode:
    case kByteListCode: {
      const std::uint32_t count = ReadSize();
      if (type == kByteListCode) {
        ReadByteSequence(count, variant.emplace<std::vector<std::uint8_t>>());
      } else {
        ReadByteSequence(count, variant.emplace<std::string>());
      }
      return;
    }
    case kInt32ListCode:
      variant.emplace<std::vector<std::int32_t>>(
          ReadTypedArray<std::int32_t>(ReadSize()));
      return;
    case kInt64ListCode:
      variant.emplace<std::vector<std::int64_t>>(
          ReadTypedArray<std::int64_t>(ReadSize()));
      return;
    case kDoubleListCode:
      variant.emplace<std::vector<double>>(ReadTypedArray<double>(ReadSize()));
      return;
    case kFloatListCode:
      variant.emplace<std::vector<float>>(ReadTypedArray<float>(ReadSize()));
      return;
    case kListCode:
    case kMapCode:
      ReadContainer(type, out);
      return;
    default:
      ReportLine("Unknown type in StandardCodecSerializer::ReadValueOfType: " +
                 std::to_string(type));
      return;
  }
}

template <typename Reader>
void ValueReader<Reader>::ReadContainer(std::uint8_t type,
                                        EncodableValue& out) {
  ContainerScope scope(reader_, MessageSize());
  if (scope.TooDeep()) {
    // Like an unknown type: null, and the stream stays after the type byte.
    // The enclosing lists still close normally.
    ReportLine(
        "Maximum nesting depth exceeded in "
        "StandardCodecSerializer::ReadValueOfType: " +
        std::to_string(StandardCodecSerializer::kMaxNestingDepth));
    return;
  }
  const std::uint32_t count = ReadSize();
  if (type == kListCode) {
    EncodableList& list = out.variant().emplace<EncodableList>();
    if (!scope.Reserve(count)) {
      ReportInvalidRead();
      return;
    }
    // Elements start as nulls and are read in place.
    list.resize(count);
    for (EncodableValue& element : list) ReadElementInto(element);
    return;
  }
  EncodableMap& map = out.variant().emplace<EncodableMap>();
  if (!scope.Reserve(std::uint64_t{count} * 2)) {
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

template <typename Writer>
void ValueWriter<Writer>::Write(const EncodableValue& value) {
  switch (value.index()) {
    case EncodableValue::kNull:
      writer_->WriteByte(kNullCode);
      return;
    case EncodableValue::kBool:
      writer_->WriteByte(*value.GetIf<bool>() ? kTrueCode : kFalseCode);
      return;
    case EncodableValue::kInt32:
      writer_->WriteByte(kInt32Code);
      WriteNumber(*value.GetIf<std::int32_t>());
      return;
    case EncodableValue::kInt64:
      writer_->WriteByte(kInt64Code);
      WriteNumber(*value.GetIf<std::int64_t>());
      return;
    case EncodableValue::kDouble:
      writer_->WriteByte(kDoubleCode);
      writer_->WriteAlignment(8);
      WriteNumber(*value.GetIf<double>());
      return;
    case EncodableValue::kString: {
      const std::string& text = *value.GetIf<std::string>();
      writer_->WriteByte(kStringCode);
      WriteSize(text.size());
      writer_->WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                          text.size());
      return;
    }
    case EncodableValue::kByteList: {
      const auto& bytes = *value.GetIf<std::vector<std::uint8_t>>();
      writer_->WriteByte(kByteListCode);
      WriteSize(bytes.size());
      writer_->WriteBytes(bytes.data(), bytes.size());
      return;
    }
    case EncodableValue::kInt32List:
      WriteTypedArray(kInt32ListCode, *value.GetIf<std::vector<std::int32_t>>());
      return;
    case EncodableValue::kInt64List:
      WriteTypedArray(kInt64ListCode, *value.GetIf<std::vector<std::int64_t>>());
      return;
    case EncodableValue::kDoubleList:
      WriteTypedArray(kDoubleListCode, *value.GetIf<std::vector<double>>());
      return;
    case EncodableValue::kFloatList:
      WriteTypedArray(kFloatListCode, *value.GetIf<std::vector<float>>());
      return;
    case EncodableValue::kList: {
      const EncodableList& list = *value.GetIf<EncodableList>();
      writer_->WriteByte(kListCode);
      WriteSize(list.size());
      for (const EncodableValue& element : list) WriteElement(element);
      return;
    }
    case EncodableValue::kMap: {
      const EncodableMap& map = *value.GetIf<EncodableMap>();
      writer_->WriteByte(kMapCode);
      WriteSize(map.size());
      for (const auto& [key, entry] : map) {
        WriteElement(key);
        WriteElement(entry);
      }
      return;
    }
    case EncodableValue::kCustom:
      writer_->WriteByte(kNullCode);
      ReportLine(
          "Unhandled custom type in StandardCodecSerializer::WriteValue. "
          "Custom types require codec extensions.");
      return;
  }
}

}  // namespace

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static const StandardCodecSerializer* const instance =
      new StandardCodecSerializer();
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
  const std::uint8_t type = stream->ReadByte();
  return ReadValueOfType(type, stream);
}

std::uint32_t StandardCodecSerializer::ReadSize(
    ByteStreamReader* stream) const {
  return ValueReader<ByteStreamReader>(*this, stream).ReadSize();
}

void StandardCodecSerializer::WriteSize(std::size_t size,
                                        ByteStreamWriter* stream) const {
  ValueWriter<ByteStreamWriter>(*this, stream).WriteSize(size);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    std::uint8_t type, ByteStreamReader* stream) const {
  if (ByteBufferStreamReader* buffer = stream->AsByteBuffer()) {
    return ValueReader<ByteBufferStreamReader>(*this, buffer).ReadOfType(type);
  }
  return ValueReader<ByteStreamReader>(*this, stream).ReadOfType(type);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (ByteBufferStreamWriter* buffer = stream->AsByteBuffer()) {
    if (IsPlain(*this)) {
      // Nested values need no virtual calls: write through a plain pointer.
      RawWriter raw(buffer->buffer());
      ValueWriter<RawWriter>(*this, &raw).Write(value);
      raw.Finish();
      return;
    }
    ValueWriter<ByteBufferStreamWriter>(*this, buffer).Write(value);
    return;
  }
  ValueWriter<ByteStreamWriter>(*this, stream).Write(value);
}

}  // namespace vireo
