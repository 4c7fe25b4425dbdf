/*
 * Validates FlexBuffers bytes before decoding by walking them from the root the way the decoder
 * reads them. A Checker holds the buffer bounds and a running cost. CheckRoot reads the root width
 * and packed type from the last two bytes and hands the root slot to CheckRef, which recurses
 * through vectors and maps. Each offset is followed backwards with Indirect, and each size prefix
 * and element range is checked for bounds and alignment. Values, keys and text bytes are charged
 * to the budget, so cyclic or heavily shared structures fail on depth or cost.
 */
#include "variant/flexbuffer_checker.h"

#include <flatbuffers/flexbuffers.h>

namespace nimbus {

namespace {

using flexbuffers::Type;

// Mirrors the reads of DecodeFlexbuffer (through flexbuffers::Reference)
// without trusting anything in the buffer.
class Checker {
 public:
  Checker(const uint8_t* data, size_t size) : buf_(data), size_(size) {}

  bool CheckRoot() {
    // The smallest possible buffer is one root byte, its packed type and its width byte.
    if (size_ < 3) return false;
    uint8_t byte_width = buf_[size_ - 1];
    uint8_t packed_type = buf_[size_ - 2];
    if (!ValidWidth(byte_width) || size_ - 2 < byte_width) return false;
    const uint8_t* root = buf_ + size_ - 2 - byte_width;
    if (!Aligned(root, byte_width)) return false;
    return CheckRef(root, byte_width, packed_type, 0);
  }

 private:
  static bool ValidWidth(uint64_t width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
  }

  size_t Offset(const uint8_t* p) const { return static_cast<size_t>(p - buf_); }

  // [p, p + length) lies inside the buffer.
  bool InRange(const uint8_t* p, uint64_t length) const {
    // The check is written with a subtraction so that p + length is never formed. For example,
    // with size 10 and offset 8, lengths up to 2 pass.
    return p >= buf_ && Offset(p) <= size_ && length <= size_ - Offset(p);
  }

  bool Aligned(const uint8_t* p, uint8_t width) const {
    return Offset(p) % width == 0;
  }

  bool Spend(uint64_t cost) {
    // Comparing against the remaining budget, instead of computing spent_ + cost, keeps a huge
    // cost from wrapping around.
    if (cost > kMaxFlexbufferDecodeCost - spent_) return false;
    spent_ += cost;
    return true;
  }

  // Follows the offset stored at `at` (width `width`, already checked).
  bool Indirect(const uint8_t* at, uint8_t width, const uint8_t** target) {
    uint64_t offset = flexbuffers::ReadUInt64(at, width);
    // Offsets point backwards from where they are stored. One larger than the distance to buf_
    // would land before the buffer.
    if (offset > Offset(at)) return false;
    *target = at - offset;
    return true;
  }

  // The size prefix in front of a vector, string or key vector at `p`.
  bool SizePrefix(const uint8_t* p, uint8_t width, uint64_t* size) {
    if (Offset(p) < width || !Aligned(p, width)) return false;
    *size = flexbuffers::ReadUInt64(p - width, width);
    // A count larger than the whole buffer is refused here, before any element range is computed
    // from it.
    return *size <= size_;
  }

  bool CheckKey(const uint8_t* p) {
    // Keys are NUL-terminated. Each byte scanned costs 1, and reaching the buffer end without a
    // NUL fails.
    for (const uint8_t* end = buf_ + size_; p < end; ++p) {
      if (!Spend(1)) return false;
      if (*p == 0) return true;
    }
    return false;
  }

  // Key offsets stored as `count` elements of `width` bytes at `p`.
  bool CheckKeyVector(const uint8_t* p, uint8_t width, uint64_t count) {
    if (!InRange(p, count * width)) return false;
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* key = nullptr;
      // Each key is charged 64 like a value, plus its bytes inside CheckKey.
      if (!Spend(64) || !Indirect(p + i * width, width, &key) ||
          !CheckKey(key)) {
        return false;
      }
    }
    return true;
  }

  // `data` holds the value (inline) or its offset, `parent_width` bytes
  // wide; the caller has checked that range and its alignment.
  bool CheckRef(const uint8_t* data, uint8_t parent_width,
                uint8_t packed_type, int depth) {
    // Each value reached costs 64. A vector that holds itself fails at the depth limit, and a part
    // shared many times fails on cost.
    if (depth > kMaxFlexbufferDepth || !Spend(64)) return false;
    // The low two bits are log2 of the child's width and the rest is the type. For example, 0x28
    // gives width 1 and type 10, a vector.
    uint8_t byte_width = static_cast<uint8_t>(1U << (packed_type & 3));
    Type type = static_cast<Type>(packed_type >> 2);
    switch (type) {
      case flexbuffers::FBT_NULL:
      case flexbuffers::FBT_INT:
      case flexbuffers::FBT_UINT:
      case flexbuffers::FBT_FLOAT:
      case flexbuffers::FBT_BOOL:
        // Inline values live in the parent's slot, whose range the caller has checked.
        return true;  // inline: already checked
      case flexbuffers::FBT_BLOB:
      case flexbuffers::FBT_VECTOR_STRING_DEPRECATED:
        return true;  // not read by the decoder
      default:
        break;
    }
    if (type >= flexbuffers::FBT_MAX_TYPE) return true;  // decodes to Null

    const uint8_t* p = nullptr;
    // Every remaining type stores an offset in its slot, read at the parent's width.
    if (!Indirect(data, parent_width, &p)) return false;
    // Keys are scanned byte by byte, so no width alignment applies to them.
    if (type == flexbuffers::FBT_KEY) return CheckKey(p);
    if (!Aligned(p, byte_width)) return false;

    switch (type) {
      case flexbuffers::FBT_INDIRECT_INT:
      case flexbuffers::FBT_INDIRECT_UINT:
      case flexbuffers::FBT_INDIRECT_FLOAT:
        return InRange(p, byte_width);
      case flexbuffers::FBT_STRING: {
        uint64_t length = 0;
        // The length + 1 covers the NUL after the text. For example, length 250 with 2 bytes left
        // fails here.
        return SizePrefix(p, byte_width, &length) && InRange(p, length + 1) &&
               Spend(length);
      }
      case flexbuffers::FBT_VECTOR:
      case flexbuffers::FBT_MAP: {
        uint64_t count = 0;
        if (!SizePrefix(p, byte_width, &count)) return false;
        // Elements, then one type byte per element.
        if (!InRange(p, count * byte_width + count)) return false;
        // Type bytes follow the elements. For example, count 2 at width 1 puts them at p + 2.
        const uint8_t* types = p + count * byte_width;
        for (uint64_t i = 0; i < count; ++i) {
          // Each element is read at this vector's width, one level deeper.
          if (!CheckRef(p + i * byte_width, byte_width, types[i], depth + 1)) {
            return false;
          }
        }
        if (type == flexbuffers::FBT_VECTOR) return true;
        // A map also has its keys vector's offset and width in front.
        if (Offset(p) < 3U * byte_width) return false;
        const uint8_t* prefix = p - 3 * byte_width;
        const uint8_t* keys = nullptr;
        if (!Indirect(prefix, byte_width, &keys)) return false;
        uint64_t key_width =
            flexbuffers::ReadUInt64(prefix + byte_width, byte_width);
        if (!ValidWidth(key_width)) return false;
        uint8_t width = static_cast<uint8_t>(key_width);
        uint64_t key_count = 0;
        // Keys must pair one to one with the values just checked.
        return SizePrefix(keys, width, &key_count) && key_count == count &&
               CheckKeyVector(keys, width, key_count);
      }
      case flexbuffers::FBT_VECTOR_KEY: {
        uint64_t count = 0;
        return SizePrefix(p, byte_width, &count) &&
               CheckKeyVector(p, byte_width, count);
      }
      case flexbuffers::FBT_VECTOR_INT:
      case flexbuffers::FBT_VECTOR_UINT:
      case flexbuffers::FBT_VECTOR_FLOAT:
      case flexbuffers::FBT_VECTOR_BOOL: {
        uint64_t count = 0;
        // Typed vectors have no per-element type bytes. Each element is charged 64.
        return SizePrefix(p, byte_width, &count) &&
               InRange(p, count * byte_width) && Spend(64 * count);
      }
      case flexbuffers::FBT_VECTOR_INT2:
      case flexbuffers::FBT_VECTOR_UINT2:
      case flexbuffers::FBT_VECTOR_FLOAT2:
      case flexbuffers::FBT_VECTOR_INT3:
      case flexbuffers::FBT_VECTOR_UINT3:
      case flexbuffers::FBT_VECTOR_FLOAT3:
      case flexbuffers::FBT_VECTOR_INT4:
      case flexbuffers::FBT_VECTOR_UINT4:
      case flexbuffers::FBT_VECTOR_FLOAT4: {
        uint8_t length = 0;
        // This sets length to the fixed element count of the type. Fixed vectors carry no size
        // prefix, so only the element bytes are checked.
        flexbuffers::ToFixedTypedVectorElementType(type, &length);
        return InRange(p, uint64_t{byte_width} * length) &&
               Spend(64 * length);
      }
      default:
        return true;
    }
  }

  const uint8_t* const buf_;
  const size_t size_;
  uint64_t spent_ = 0;
};

}  // namespace

// A null pointer is refused before a Checker is built. A size under 3 fails in CheckRoot.
bool CheckFlexbuffer(const uint8_t* data, size_t size) {
  if (data == nullptr) return false;
  return Checker(data, size).CheckRoot();
}

}  // namespace nimbus
