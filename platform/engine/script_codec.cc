/*
 * Encodes script values into the standard wire format and decodes them strictly, so that what the
 * host writes can be checked. Writer appends a value's type byte and payload to a growing byte
 * vector, recursing into lists, maps and tagged class values. Reader walks a byte span from an
 * offset and throws DecodeError at the first fault; Decode and DecodeNext catch it and return a
 * DecodeResult instead. Alignment is always measured from the start of the whole buffer. That is
 * why EncodeAppend can continue a message in place, and why DecodeNext, starting mid-message,
 * expects the same padding that a single message would have.
 */
#include "platform/engine/script_codec.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/engine/script_schema.h"

namespace engine_standin::script {

namespace {

// Appends to bytes. Alignment counts from the vector's start, including any bytes it was
// constructed with.
class Writer {
 public:
  Writer() = default;
  explicit Writer(std::vector<std::uint8_t> start) : bytes(std::move(start)) {}

  std::vector<std::uint8_t> bytes;

  void Byte(std::uint8_t b) { bytes.push_back(b); }
  void Raw(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  template <typename T>
  void Number(T value) {
    // The wire is little-endian, like every machine this runs on.
    Raw(&value, sizeof(value));
  }
  // Pads with zero bytes up to the next multiple; at size 5, Align(8) writes three zeros.
  void Align(std::size_t alignment) {
    while (bytes.size() % alignment != 0) Byte(0);
  }
  // For example, 300 is written as 254 followed by the 16-bit bytes 0x2c 0x01.
  void Size(std::size_t n) {
    if (n < 254) {
      Byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      Byte(254);
      Number(static_cast<std::uint16_t>(n));
    } else {
      Byte(255);
      Number(static_cast<std::uint32_t>(n));
    }
  }

  void Write(const Value& v) {
    // A tagged value writes its tag byte in place of a type byte, followed by a complete list
    // value holding its fields.
    if (v.kind == Kind::kTagged) {
      Byte(v.tag);
      Byte(static_cast<std::uint8_t>(Kind::kList));
      Size(v.items.size());
      for (const Value& item : v.items) Write(item);
      return;
    }
    Byte(static_cast<std::uint8_t>(v.kind));
    switch (v.kind) {
      case Kind::kNull:
      case Kind::kTrue:
      case Kind::kFalse:
      case Kind::kTagged:
        return;
      case Kind::kInt32:
        // Narrowed from the 64-bit integer field to four bytes.
        Number(static_cast<std::int32_t>(v.integer));
        return;
      case Kind::kInt64:
        Number(v.integer);
        return;
      case Kind::kDouble:
        // The padding goes after the type byte, so the eight bytes start at a multiple of 8 from
        // the buffer's start.
        Align(8);
        Number(v.real);
        return;
      case Kind::kString:
      case Kind::kByteList:
        // Strings and byte lists are a size followed by the raw bytes, with no padding.
        Size(v.text.size());
        Raw(v.text.data(), v.text.size());
        return;
      case Kind::kInt32List:
        Size(v.integers.size());
        // The padding comes after the count and is written even when the count is zero, matching
        // what the reader expects.
        Align(4);
        for (std::int64_t i : v.integers) Number(static_cast<std::int32_t>(i));
        return;
      case Kind::kInt64List:
        Size(v.integers.size());
        Align(8);
        for (std::int64_t i : v.integers) Number(i);
        return;
      case Kind::kDoubleList:
        Size(v.reals.size());
        Align(8);
        for (double d : v.reals) Number(d);
        return;
      case Kind::kFloatList:
        Size(v.reals.size());
        Align(4);
        // Each element is narrowed from double to a four-byte float.
        for (double d : v.reals) Number(static_cast<float>(d));
        return;
      case Kind::kList:
        Size(v.items.size());
        for (const Value& item : v.items) Write(item);
        return;
      case Kind::kMap:
        // The reader takes this count as a number of pairs and reads twice as many values, with
        // keys and values alternating in items.
        Size(v.map_size());
        for (const Value& item : v.items) Write(item);
        return;
    }
  }
};

// Thrown inside the decoder only; Decode turns it into its result.
struct DecodeError {
  std::string what;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size, std::size_t offset,
         const ClassTable* classes)
      : data_(data), size_(size), offset_(offset), classes_(classes) {}

  std::size_t offset() const { return offset_; }
  // Relies on offset_ never passing size_; DecodeNext clamps the starting offset to make that
  // hold.
  std::size_t left() const { return size_ - offset_; }

  [[noreturn]] void Fail(std::string what) const {
    // Each message names the current offset, so callers move offset_ back first when the error
    // should point at an earlier byte.
    throw DecodeError{std::move(what) + " at byte " + std::to_string(offset_)};
  }

  void Need(std::size_t n, std::string_view inside) const {
    // Comparing against left() rather than adding n to the offset keeps a huge n from overflowing.
    if (n > left()) {
      Fail("message ends inside " + std::string(inside) + " (needs " +
           std::to_string(n) + " more bytes, has " + std::to_string(left()) +
           ")");
    }
  }
  std::uint8_t Byte(std::string_view inside) {
    Need(1, inside);
    return data_[offset_++];
  }
  template <typename T>
  T Number(std::string_view inside) {
    Need(sizeof(T), inside);
    T value;
    // memcpy reads from any position, so unaligned bytes are handled; the result is host byte
    // order, taken as little-endian.
    std::memcpy(&value, data_ + offset_, sizeof(T));
    offset_ += sizeof(T);
    return value;
  }
  void Align(std::size_t alignment, std::string_view inside) {
    while (offset_ % alignment != 0) {
      // The offset steps back one byte so that the error names the non-zero byte itself.
      if (Byte(inside) != 0) {
        --offset_;
        Fail("padding byte is not zero inside " + std::string(inside));
      }
    }
  }
  std::size_t Size(std::string_view inside) {
    const std::uint8_t b = Byte(inside);
    if (b < 254) return b;
    if (b == 254) return Number<std::uint16_t>(inside);
    // Code 255 is followed by a 32-bit size.
    return Number<std::uint32_t>(inside);
  }
  // A count of items of at least `min_item_size` bytes each must fit in the
  // bytes left, checked before anything is sized from it.
  std::size_t Count(std::size_t min_item_size, std::string_view inside) {
    const std::size_t n = Size(inside);
    // Dividing left() instead of multiplying n cannot overflow. With 10 bytes left, a map, at 2
    // bytes per pair, may declare at most 5 pairs.
    if (min_item_size != 0 && n > left() / min_item_size) {
      Fail(std::string(inside) + " declares " + std::to_string(n) +
           " elements but only " + std::to_string(left()) + " bytes are left");
    }
    return n;
  }

  Value Read(int depth) {
    // Each nested list, map or class field list adds one to depth, so the check bounds recursion
    // on hostile input.
    if (depth > kMaxDepth) {
      Fail("values nested deeper than " + std::to_string(kMaxDepth));
    }
    // The start is kept so that errors about an unknown or misshapen class point at its type byte.
    const std::size_t start = offset_;
    const std::uint8_t code = Byte("a value's type byte");
    Value v;
    switch (code) {
      // Type codes match the Kind values the Writer emits; codes 5 and 7 both read as a string.
      case 0:
        return v;
      case 1:
        return Value::Bool(true);
      case 2:
        return Value::Bool(false);
      case 3:
        return Value::Int32(Number<std::int32_t>("an int32"));
      case 4:
        return Value::Int64(Number<std::int64_t>("an int64"));
      case 6:
        Align(8, "a double");
        return Value::Double(Number<double>("a double"));
      case 5:
      case 7:
      case 8: {
        const char* inside = code == 8 ? "a byte list" : "a string";
        // Count(1) ensures all n bytes are present before they are copied.
        const std::size_t n = Count(1, inside);
        v.kind = code == 8 ? Kind::kByteList : Kind::kString;
        v.text.assign(reinterpret_cast<const char*>(data_ + offset_), n);
        offset_ += n;
        return v;
      }
      case 9:
      case 10:
      case 11:
      case 14: {
        // int64 and double lists use 8-byte elements; int32 and float lists use 4.
        const bool wide = code == 10 || code == 11;
        const std::size_t width = wide ? 8 : 4;
        const char* inside = code == 9    ? "an int32 list"
                             : code == 10 ? "an int64 list"
                             : code == 11 ? "a double list"
                                          : "a float list";
        const std::size_t n = Size(inside);
        v.kind = static_cast<Kind>(code);
        // Aligned after every count, also 0: the host pads there too.
        Align(width, inside);
        // Checks that the whole list fits before any element is read; Need then fails, reporting
        // the full byte count the list requires.
        if (n > left() / width) Need(n * width, inside);
        for (std::size_t i = 0; i < n; ++i) {
          switch (code) {
            case 9:
              v.integers.push_back(Number<std::int32_t>(inside));
              break;
            case 10:
              v.integers.push_back(Number<std::int64_t>(inside));
              break;
            case 11:
              v.reals.push_back(Number<double>(inside));
              break;
            default:
              v.reals.push_back(Number<float>(inside));
              break;
          }
        }
        return v;
      }
      case 12: {
        const std::size_t n = Count(1, "a list");
        v.kind = Kind::kList;
        // The reserve is bounded because Count has already limited n by the bytes left.
        v.items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) v.items.push_back(Read(depth + 1));
        return v;
      }
      case 13: {
        // Each pair takes at least two bytes, one type byte per key and per value.
        const std::size_t n = Count(2, "a map");
        v.kind = Kind::kMap;
        v.items.reserve(n * 2);
        for (std::size_t i = 0; i < 2 * n; ++i) {
          v.items.push_back(Read(depth + 1));
        }
        return v;
      }
      default: {
        // Codes past the standard ones are looked up in the class table; without a table every
        // such code is unknown.
        const SchemaClass* known =
            classes_ != nullptr ? (*classes_)[code] : nullptr;
        if (known == nullptr) {
          offset_ = start;
          Fail("unknown type code " + std::to_string(code));
        }
        // Fields appended after a class first shipped may be missing from
        // an older peer's list.
        const std::size_t most = known->declaration->fields.size();
        const std::size_t least = known->min_fields;
        // The fields are one nested list read at the next depth. Its length must lie between
        // min_fields and the declared field count.
        Value list = Read(depth + 1);
        if (list.kind != Kind::kList || list.items.size() < least ||
            list.items.size() > most) {
          offset_ = start;
          Fail("class " + std::to_string(code) + " is not a list of " +
               (least == most ? std::to_string(most)
                              : std::to_string(least) + " to " +
                                    std::to_string(most)) +
               " elements");
        }
        v.kind = Kind::kTagged;
        v.tag = code;
        v.items = std::move(list.items);
        // The value keeps a handle to its class from the schema set, which lets later code, such
        // as transcript masking, read its field names.
        v.schema_class = known->schema->set->Share(known);
        return v;
      }
    }
  }

 private:
  const std::uint8_t* const data_;
  const std::size_t size_;
  std::size_t offset_;
  const ClassTable* const classes_;
};

}  // namespace

std::vector<std::uint8_t> Encode(const Value& value) {
  Writer writer;
  writer.Write(value);
  // The bytes are moved out rather than copied.
  return std::move(writer.bytes);
}

void EncodeAppend(const Value& value, std::vector<std::uint8_t>* message) {
  // The message is moved into the writer so that alignment continues from its current length, then
  // moved back.
  Writer writer(std::move(*message));
  writer.Write(value);
  *message = std::move(writer.bytes);
}

DecodeResult DecodeNext(const std::uint8_t* data, std::size_t size,
                        std::size_t* offset, const ClassTable* classes) {
  DecodeResult result;
  // A null pointer is read as an empty buffer, so the read fails with a short-message error.
  if (data == nullptr) size = 0;
  // An offset past the end is clamped to the size.
  Reader reader(data, size, std::min(*offset, size), classes);
  try {
    result.value = reader.Read(0);
    result.ok = true;
    *offset = reader.offset();
  } catch (const DecodeError& error) {
    result.error = error.what;
  }
  return result;
}

DecodeResult Decode(const std::uint8_t* data, std::size_t size,
                    const ClassTable* classes) {
  DecodeResult result;
  if (data == nullptr) size = 0;
  Reader reader(data, size, 0, classes);
  try {
    result.value = reader.Read(0);
    // Trailing bytes are reported as an error, with the offset where they begin.
    if (reader.left() != 0) {
      reader.Fail(std::to_string(reader.left()) + " bytes after the value");
    }
    result.ok = true;
  } catch (const DecodeError& error) {
    // On failure the value is reset, so a partly decoded value never comes back.
    result.value = Value();
    result.error = error.what;
  }
  return result;
}

}  // namespace engine_standin::script
