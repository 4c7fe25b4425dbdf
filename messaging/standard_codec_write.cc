// Writing values in the standard binary format.
//
// Through any stream, values are written byte by byte with the stream's
// operations. The common case, the plain serializer appending to a byte
// array, takes a faster route: bytes are stored through a plain pointer,
// with no call per byte and one capacity check per value.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "messaging/standard_codec_internal.h"

namespace vireo {
namespace codec_internal {
namespace {

const char kUnhandledCustomType[] =
    "Unhandled custom type in StandardCodecSerializer::WriteValue. "
    "Custom types require codec extensions.";

// Appends to a byte array through a plain pointer, for the plain serializer.
// Each call takes the position and returns the one after what it wrote:
// kept in a register, the position is not reloaded after every byte
// stored, as a position kept in memory would be. Room is made once per
// value, not per byte. The array is grown ahead of the writes, zero-filled,
// so padding only moves the position; Finish cuts it back.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::vector<std::uint8_t>* bytes) : bytes_(*bytes) {}

  // Where writing starts: the array's end, with room made after it.
  std::uint8_t* Start() {
    const std::size_t used = bytes_.size();
    bytes_.resize(used + kInitialRoom);
    end_ = bytes_.data() + bytes_.size();
    return bytes_.data() + used;
  }
  void Finish(std::uint8_t* out) {
    bytes_.resize(static_cast<std::size_t>(out - bytes_.data()));
  }

  std::uint8_t* Put(const EncodableValue& value, std::uint8_t* out);

 private:
  // Values other than lists and maps, which make up most elements, are
  // written in the loop over their container rather than by another call.
  [[gnu::always_inline]] std::uint8_t* PutElement(const EncodableValue& value,
                                                  std::uint8_t* out) {
    const std::size_t index = value.index();
    if (index == EncodableValue::kList || index == EncodableValue::kMap) {
      return Put(value, out);
    }
    return PutLeaf(value, Room(out, kHeaderRoom));
  }
  // REQUIRES: room for a header after `out`.
  [[gnu::always_inline]] inline std::uint8_t* PutLeaf(
      const EncodableValue& value, std::uint8_t* out);

  // Most messages are small: one allocation covers them.
  static constexpr std::size_t kInitialRoom = 256;
  // A type byte, a size of up to 5 bytes and up to 7 padding bytes, or a
  // type byte, padding and an 8-byte number.
  static constexpr std::size_t kHeaderRoom = 16;

  // Returns `out`, with at least `length` bytes of room after it; growing
  // moves the array, so callers continue from the returned position.
  [[gnu::always_inline]] std::uint8_t* Room(std::uint8_t* out,
                                            std::size_t length) {
    if (static_cast<std::size_t>(end_ - out) < length) [[unlikely]] {
      return Grow(out, length);
    }
    return out;
  }
  [[gnu::noinline]] std::uint8_t* Grow(std::uint8_t* out, std::size_t length) {
    const std::size_t used = static_cast<std::size_t>(out - bytes_.data());
    bytes_.resize(std::max(bytes_.size() * 2, used + length));
    end_ = bytes_.data() + bytes_.size();
    return bytes_.data() + used;
  }

  static std::uint8_t* PutByte(std::uint8_t byte, std::uint8_t* out) {
    *out = byte;
    return out + 1;
  }
  static std::uint8_t* PutBytes(const void* source, std::size_t length,
                                std::uint8_t* out) {
    if (length != 0) std::memcpy(out, source, length);
    return out + length;
  }
  template <typename Number>
  static std::uint8_t* PutNumber(Number number, std::uint8_t* out) {
    std::memcpy(out, &number, sizeof(Number));
    return out + sizeof(Number);
  }
  static std::uint8_t* PutSize(std::size_t size, std::uint8_t* out) {
    if (size < kSize16Marker) [[likely]] {
      return PutByte(static_cast<std::uint8_t>(size), out);
    }
    if (size <= 0xFFFF) {
      return PutNumber(static_cast<std::uint16_t>(size),
                       PutByte(kSize16Marker, out));
    }
    // Sizes must stay below 2^32; only the low 32 bits are written.
    return PutNumber(static_cast<std::uint32_t>(size),
                     PutByte(kSize32Marker, out));
  }
  // Alignment counts from the array's first byte.
  std::uint8_t* Align(std::uint8_t* out, std::size_t alignment) const {
    const auto offset = static_cast<std::size_t>(out - bytes_.data());
    const std::size_t remainder = offset % alignment;
    return remainder == 0 ? out : out + (alignment - remainder);
  }
  // A type byte, a size, then `length` bytes from `source` after padding
  // to `alignment`.
  std::uint8_t* PutBlock(std::uint8_t code, std::size_t count,
                         std::size_t alignment, const void* source,
                         std::size_t length, std::uint8_t* out) {
    out = Room(out, kHeaderRoom + length);
    out = Align(PutSize(count, PutByte(code, out)), alignment);
    return PutBytes(source, length, out);
  }
  // Padded after every count, also 0: the reader aligns there.
  template <typename Element>
  std::uint8_t* PutTypedArray(std::uint8_t code,
                              const std::vector<Element>& elements,
                              std::uint8_t* out) {
    return PutBlock(code, elements.size(), sizeof(Element), elements.data(),
                    elements.size() * sizeof(Element), out);
  }

  std::vector<std::uint8_t>& bytes_;
  std::uint8_t* end_ = nullptr;
};

std::uint8_t* ArrayWriter::Put(const EncodableValue& value,
                               std::uint8_t* out) {
  out = Room(out, kHeaderRoom);
  switch (value.index()) {
    case EncodableValue::kList: {
      const EncodableList& list = *value.GetIf<EncodableList>();
      out = PutSize(list.size(), PutByte(kListCode, out));
      for (const EncodableValue& element : list) out = PutElement(element, out);
      return out;
    }
    case EncodableValue::kMap: {
      const EncodableMap& map = *value.GetIf<EncodableMap>();
      out = PutSize(map.size(), PutByte(kMapCode, out));
      for (const auto& [key, entry] : map) {
        out = PutElement(entry, PutElement(key, out));
      }
      return out;
    }
    default:
      return PutLeaf(value, out);
  }
}

inline std::uint8_t* ArrayWriter::PutLeaf(const EncodableValue& value,
                                          std::uint8_t* out) {
  switch (value.index()) {
    case EncodableValue::kNull:
      return PutByte(kNullCode, out);
    case EncodableValue::kBool:
      return PutByte(*value.GetIf<bool>() ? kTrueCode : kFalseCode, out);
    case EncodableValue::kInt32:
      return PutNumber(*value.GetIf<std::int32_t>(), PutByte(kInt32Code, out));
    case EncodableValue::kInt64:
      return PutNumber(*value.GetIf<std::int64_t>(), PutByte(kInt64Code, out));
    case EncodableValue::kDouble:
      return PutNumber(*value.GetIf<double>(),
                       Align(PutByte(kDoubleCode, out), 8));
    case EncodableValue::kString: {
      const std::string& text = *value.GetIf<std::string>();
      return PutBlock(kStringCode, text.size(), 1, text.data(), text.size(),
                      out);
    }
    case EncodableValue::kByteList: {
      const auto& bytes = *value.GetIf<std::vector<std::uint8_t>>();
      return PutBlock(kByteListCode, bytes.size(), 1, bytes.data(),
                      bytes.size(), out);
    }
    case EncodableValue::kInt32List:
      return PutTypedArray(kInt32ListCode,
                           *value.GetIf<std::vector<std::int32_t>>(), out);
    case EncodableValue::kInt64List:
      return PutTypedArray(kInt64ListCode,
                           *value.GetIf<std::vector<std::int64_t>>(), out);
    case EncodableValue::kDoubleList:
      return PutTypedArray(kDoubleListCode,
                           *value.GetIf<std::vector<double>>(), out);
    case EncodableValue::kFloatList:
      return PutTypedArray(kFloatListCode, *value.GetIf<std::vector<float>>(),
                           out);
    case EncodableValue::kCustom:
      ReportLine(kUnhandledCustomType);
      return PutByte(kNullCode, out);
    default:  // lists and maps go through Put
      return PutByte(kNullCode, out);
  }
}

// Writes through any stream's operations. Nested values go back through
// the serializer's virtual WriteValue unless the serializer is the plain
// one, for which that is the same code.
template <typename Writer>
class ValueWriter {
 public:
  ValueWriter(const StandardCodecSerializer& serializer, Writer* writer)
      : serializer_(serializer), writer_(writer), plain_(IsPlain(serializer)) {}

  void Write(const EncodableValue& value);

  void WriteSize(std::size_t size) {
    if (size < kSize16Marker) {
      writer_->WriteByte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
      writer_->WriteByte(kSize16Marker);
      WriteNumber(static_cast<std::uint16_t>(size));
    } else {
      writer_->WriteByte(kSize32Marker);
      WriteNumber(static_cast<std::uint32_t>(size));
    }
  }

 private:
  void WriteElement(const EncodableValue& value) {
    if (plain_) {
      Write(value);
    } else {
      serializer_.WriteValue(value, writer_);
    }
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
      if (text.empty()) return;
      writer_->WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                          text.size());
      return;
    }
    case EncodableValue::kByteList: {
      const auto& bytes = *value.GetIf<std::vector<std::uint8_t>>();
      writer_->WriteByte(kByteListCode);
      WriteSize(bytes.size());
      if (bytes.empty()) return;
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
      ReportLine(kUnhandledCustomType);
      return;
  }
}

}  // namespace

void WriteSize(std::size_t size, ByteStreamWriter* writer) {
  ValueWriter<ByteStreamWriter>(StandardCodecSerializer::GetInstance(), writer)
      .WriteSize(size);
}

void WriteValue(const StandardCodecSerializer& serializer,
                const EncodableValue& value, ByteStreamWriter* writer) {
  ByteBufferStreamWriter* buffer = writer->AsByteBuffer();
  if (buffer == nullptr) {
    ValueWriter<ByteStreamWriter>(serializer, writer).Write(value);
    return;
  }
  if (!IsPlain(serializer)) {
    ValueWriter<ByteBufferStreamWriter>(serializer, buffer).Write(value);
    return;
  }
  ArrayWriter array(buffer->buffer());
  array.Finish(array.Put(value, array.Start()));
}

}  // namespace codec_internal
}  // namespace vireo
