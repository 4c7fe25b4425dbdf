/*
 * Implements the lifetime and access side of Variant, a tagged union in which `type_` decides
 * which member of `value_` is live and whether that member owns heap memory. Clear is the single
 * place that frees owned payloads, and it always leaves the value Null. The copy and move paths
 * all take or copy the source payload before calling Clear, because the source may sit inside the
 * value being overwritten. Typed accessors check the tag first. On a mismatch they fall back to
 * neutral results or to per-thread scratch containers.
 */
#include "variant/variant.h"

#include <cstring>
#include <utility>

#include "nimbus_app/assert.h"
#include "nimbus_app/log.h"

namespace nimbus {

namespace {

// Shared by every StaticString that stands for "no text".
const char kEmptyText[] = "";

// Indexed directly by the tag value, so the order must match the enum from 0 to 10; TypeLabel
// checks the range before indexing.
const char* const kTypeNames[Variant::num_variant_types] = {
    "Null",         "Int64",         "Double", "Bool",
    "StaticString", "MutableString", "Vector", "Map",
    "StaticBlob",   "MutableBlob",   "SmallString",
};

}  // namespace

Variant::Variant(const std::vector<Variant>& vector) : type_(kTypeVector) {
  value_.vector_value = new std::vector<Variant>(vector);
}

Variant::Variant(std::vector<Variant>&& vector) : type_(kTypeVector) {
  value_.vector_value = new std::vector<Variant>(std::move(vector));
}

Variant::Variant(const std::map<Variant, Variant>& map) : type_(kTypeMap) {
  value_.map_value = new std::map<Variant, Variant>(map);
}

Variant::Variant(std::map<Variant, Variant>&& map) : type_(kTypeMap) {
  value_.map_value = new std::map<Variant, Variant>(std::move(map));
}

// Starting as Null makes the Clear inside operator= a no-op, because the payload is not yet
// initialised.
Variant::Variant(const Variant& other) : type_(kTypeNull) {
  value_.int64_value = 0;
  *this = other;
}

// Each branch copies into the target's current tag. The old payload is released only once the new
// one is ready.
Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  switch (other.type_) {
    case kTypeNull:
    case kTypeInt64:
    case kTypeDouble:
    case kTypeBool:
    case kTypeStaticString:
    case kTypeStaticBlob:
    case kTypeSmallString:
      // These kinds hold no owned memory, so copying the union bitwise shares static pointers and
      // duplicates inline text.
      Clear();
      type_ = other.type_;
      value_ = other.value_;
      break;
    case kTypeMutableString: {
      // The length comes from strlen, so an owned text with an embedded NUL is copied only up to
      // it. A result under 16 characters becomes a SmallString, for example a 5-character
      // MutableString turns into an inline copy.
      const std::string& text = *other.value_.mutable_string_value;
      // Only the text up to the first NUL is the value.
      set_owned_text(text.c_str(), std::strlen(text.c_str()), true);
      break;
    }
    case kTypeVector: {
      // Copy before clearing: `other` may live inside this value.
      auto* copy = new std::vector<Variant>(*other.value_.vector_value);
      Clear();
      type_ = kTypeVector;
      value_.vector_value = copy;
      break;
    }
    case kTypeMap: {
      auto* copy = new std::map<Variant, Variant>(*other.value_.map_value);
      Clear();
      type_ = kTypeMap;
      value_.map_value = copy;
      break;
    }
    case kTypeMutableBlob: {
      // `other` may live inside this value's payload: copy before clearing.
      const OwnedBlob& source = other.value_.mutable_blob_value;
      // For a size of 0 this still allocates a zero-length array, so the target gets a non-null
      // pointer.
      uint8_t* bytes = new uint8_t[source.size];
      if (source.size > 0) std::memcpy(bytes, source.bytes, source.size);
      size_t size = source.size;
      Clear();
      type_ = kTypeMutableBlob;
      value_.mutable_blob_value = OwnedBlob{bytes, size};
      break;
    }
  }
  return *this;
}

// The source is left Null with a zero payload, so its destructor frees nothing that the target now
// owns.
Variant::Variant(Variant&& other) noexcept
    : type_(other.type_), value_(other.value_) {
  other.type_ = kTypeNull;
  other.value_.int64_value = 0;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this == &other) return *this;
  // Take the payload first: `other` may be owned by this value.
  InternalType type = other.type_;
  Value value = other.value_;
  other.type_ = kTypeNull;
  other.value_.int64_value = 0;
  Clear();
  type_ = type;
  value_ = value;
  return *this;
}

// Only the four owning kinds free anything here. Static text and blobs are borrowed, and
// SmallString lives inside the union.
void Variant::Clear() {
  switch (type_) {
    case kTypeMutableString:
      delete value_.mutable_string_value;
      break;
    case kTypeVector:
      delete value_.vector_value;
      break;
    case kTypeMap:
      delete value_.map_value;
      break;
    case kTypeMutableBlob:
      delete[] value_.mutable_blob_value.bytes;
      break;
    default:
      break;
  }
  // Resetting to Null with a zero payload means a second Clear, or a destructor run after this,
  // frees nothing.
  type_ = kTypeNull;
  value_.int64_value = 0;
}

Variant Variant::MutableStringFromText(const std::string& text) {
  Variant result;
  result.set_owned_text(text, false);
  return result;
}

Variant Variant::FromStaticBlob(const void* bytes, size_t size) {
  // set_borrowed_blob only acts when the value already is a blob, so the tag is set to an empty
  // blob first.
  Variant result = WithType(kTypeStaticBlob);
  result.set_borrowed_blob(bytes, size);
  return result;
}

Variant Variant::FromMutableBlob(const void* bytes, size_t size) {
  Variant result = WithType(kTypeMutableBlob);
  result.set_owned_blob(bytes, size);
  return result;
}

Variant Variant::WithType(InternalType type) {
  Variant result;
  result.Reset(type);
  return result;
}

void Variant::Reset(InternalType type) {
  // Only the three heap containers are reused in place. Any other same-type reset falls through
  // and is rebuilt from scratch.
  if (type == type_) {
    // Keep the owned container, emptied.
    if (type == kTypeMutableString) {
      value_.mutable_string_value->clear();
      return;
    }
    if (type == kTypeVector) {
      value_.vector_value->clear();
      return;
    }
    if (type == kTypeMap) {
      value_.map_value->clear();
      return;
    }
  }
  Clear();
  type_ = type;
  switch (type) {
    case kTypeNull:
    case kTypeInt64:
      value_.int64_value = 0;
      break;
    case kTypeDouble:
      value_.double_value = 0.0;
      break;
    case kTypeBool:
      value_.bool_value = false;
      break;
    case kTypeStaticString:
      value_.static_string_value = kEmptyText;
      break;
    case kTypeMutableString:
      value_.mutable_string_value = new std::string();
      break;
    case kTypeVector:
      value_.vector_value = new std::vector<Variant>();
      break;
    case kTypeMap:
      value_.map_value = new std::map<Variant, Variant>();
      break;
    case kTypeStaticBlob:
      value_.static_blob_value = Blob{nullptr, 0};
      break;
    case kTypeMutableBlob:
      value_.mutable_blob_value = OwnedBlob{nullptr, 0};
      break;
    case kTypeSmallString:
      // Zeroing all 16 bytes makes the inline text empty and NUL-terminated.
      std::memset(value_.small_string, 0, sizeof(value_.small_string));
      break;
    default:
      // Not a valid tag: stay Null rather than hold an unknown type.
      NIMBUS_ASSERT(type >= kTypeNull && type <= kTypeSmallString);
      type_ = kTypeNull;
      break;
  }
}

void Variant::set_borrowed_text(const char* text) {
  Clear();
  type_ = kTypeStaticString;
  value_.static_string_value = text ? text : kEmptyText;
}

void Variant::set_owned_text(const char* text, size_t size, bool allow_small) {
  // The strict `<` leaves room for the NUL, so at most 15 characters go inline. For example,
  // "hello" fills 5 bytes, and the 11 bytes after it stay zero from the initialiser.
  if (allow_small && size < kMaxSmallStringSize) {
    // Copy first: `text` may point into this value's own payload.
    char inline_text[kMaxSmallStringSize] = {};
    if (size > 0) std::memcpy(inline_text, text, size);
    Clear();
    type_ = kTypeSmallString;
    std::memcpy(value_.small_string, inline_text, sizeof(inline_text));
    return;
  }
  // An existing owned string is refilled instead of being reallocated.
  if (type_ == kTypeMutableString) {
    value_.mutable_string_value->assign(text, size);
    return;
  }
  // The new string is built before Clear, so `text` can still point into the old payload while it
  // is read.
  auto* owned = new std::string(text, size);
  Clear();
  type_ = kTypeMutableString;
  value_.mutable_string_value = owned;
}

void Variant::set_borrowed_blob(const void* bytes, size_t size) {
  // This logs and leaves the value unchanged unless it is already a StaticBlob or MutableBlob.
  if (!AssertIsBlob()) return;
  Clear();
  type_ = kTypeStaticBlob;
  value_.static_blob_value = Blob{static_cast<const uint8_t*>(bytes), size};
}

void Variant::set_owned_blob(const void* bytes, size_t size) {
  if (!AssertIsBlob()) return;
  // The buffer is filled before Clear, for the same aliasing reason as in operator=. A null
  // `bytes` with a nonzero size gives zeroed bytes instead of a copy.
  uint8_t* owned = new uint8_t[size];
  if (bytes != nullptr && size > 0) {
    std::memcpy(owned, bytes, size);
  } else if (size > 0) {
    std::memset(owned, 0, size);
  }
  Clear();
  type_ = kTypeMutableBlob;
  value_.mutable_blob_value = OwnedBlob{owned, size};
}

bool Variant::AssertIsType(int type) const {
  NIMBUS_ASSERT_MESSAGE_RETURN(
      false, this->type_ == static_cast<InternalType>(type),
      "Expected Variant to be of type %s, but it was of type %s.",
      TypeLabel(type), TypeLabel(type_));
  return true;
}

bool Variant::AssertIsString() const {
  NIMBUS_ASSERT_MESSAGE_RETURN(
      false, is_string(),
      "Expected Variant to be a String, but it was of type %s.",
      TypeLabel(type_));
  return true;
}

bool Variant::AssertIsBlob() const {
  NIMBUS_ASSERT_MESSAGE_RETURN(
      false, is_blob(), "Expected Variant to be a Blob, but it was of type %s.",
      TypeLabel(type_));
  return true;
}

// Being thread_local keeps threads from sharing the fallback. Each fetch empties it, so anything a
// caller wrote after an earlier failed access is discarded.
std::vector<Variant>& Variant::ScratchVector() {
  // Handed out only after a failed assertion; emptied on every use.
  static thread_local std::vector<Variant> scratch;
  scratch.clear();
  return scratch;
}

std::map<Variant, Variant>& Variant::ScratchMap() {
  static thread_local std::map<Variant, Variant> scratch;
  scratch.clear();
  return scratch;
}

int64_t Variant::get_int64() const {
  return AssertIsType(kTypeInt64) ? value_.int64_value : 0;
}

double Variant::get_double() const {
  return AssertIsType(kTypeDouble) ? value_.double_value : 0.0;
}

bool Variant::get_bool() const {
  return AssertIsType(kTypeBool) ? value_.bool_value : false;
}

const char* Variant::get_text() const {
  // After this check only the three text kinds remain, so the default branch serves SmallString.
  if (!AssertIsString()) return kEmptyText;
  switch (type_) {
    case kTypeStaticString:
      return value_.static_string_value;
    case kTypeMutableString:
      return value_.mutable_string_value->c_str();
    default:
      return value_.small_string;
  }
}

std::vector<Variant>& Variant::get_vector() {
  // On a type mismatch the caller gets the scratch vector, not an element of this value, so
  // changes made through it are not stored here.
  return AssertIsType(kTypeVector) ? *value_.vector_value : ScratchVector();
}

const std::vector<Variant>& Variant::get_vector() const {
  return AssertIsType(kTypeVector) ? *value_.vector_value : ScratchVector();
}

std::map<Variant, Variant>& Variant::get_map() {
  return AssertIsType(kTypeMap) ? *value_.map_value : ScratchMap();
}

const std::map<Variant, Variant>& Variant::get_map() const {
  return AssertIsType(kTypeMap) ? *value_.map_value : ScratchMap();
}

const uint8_t* Variant::get_blob_bytes() const {
  // A MutableBlob may report null here when it was created by Reset or WithType with no bytes.
  if (!AssertIsBlob()) return nullptr;
  return type_ == kTypeStaticBlob ? value_.static_blob_value.bytes
                                  : value_.mutable_blob_value.bytes;
}

uint8_t* Variant::get_mutable_blob_bytes() {
  return AssertIsType(kTypeMutableBlob) ? value_.mutable_blob_value.bytes
                                        : nullptr;
}

size_t Variant::get_blob_length() const {
  if (!AssertIsBlob()) return 0;
  return type_ == kTypeStaticBlob ? value_.static_blob_value.size
                                  : value_.mutable_blob_value.size;
}

const char* Variant::TypeLabel(int type) {
  // Checking the range before indexing keeps out-of-range tags away from kTypeNames; such a tag
  // yields the empty text.
  NIMBUS_ASSERT_RETURN(kEmptyText, type >= 0 && type < num_variant_types);
  return kTypeNames[type];
}

}  // namespace nimbus
