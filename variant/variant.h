// Variant: the SDK's dynamically typed value.
//
// A Variant is null, a 64-bit integer, a double, a boolean, a text, a vector
// of Variants, an ordered map from Variant to Variant, or a byte blob. Texts
// and blobs come in a borrowed ("static") form that points at memory the
// value does not own, and an owned ("mutable") form; owned texts of up to 15
// characters are kept inline (SmallString) without a heap allocation.
//
// Values compare and order so that they can be map keys: values of
// different families order by family (Null < Int64 < Double < Bool < text <
// Vector < Map < blob; every Int64 sorts before every Double), values of one
// family by content (NaN is never smaller than another double and sorts after
// all of them; it equals nothing). Texts always end in a NUL and every text operation stops
// at the first NUL.
//
// Thread-safety: a Variant is a plain value without locking; concurrent use
// of one value needs outside synchronisation.
//
// Typed accessors used on a value of the wrong type log the failed condition
// at the error level and an explanation at the assert level (which ends the
// process under the default log callback). With a log callback that returns,
// they return a neutral value (0, 0.0, false, the empty text, an empty
// container or blob).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace nimbus {

class Variant {
 public:
  // The type tag. The values are fixed: they appear in messages (through
  // TypeLabel) and in stored data.
  enum InternalType {
    kTypeNull = 0,
    kTypeInt64 = 1,
    kTypeDouble = 2,
    kTypeBool = 3,
    kTypeStaticString = 4,
    kTypeMutableString = 5,
    kTypeVector = 6,
    kTypeMap = 7,
    kTypeStaticBlob = 8,
    kTypeMutableBlob = 9,
    kTypeSmallString = 10,
  };
  // Also accepted where a type is asked for.
  using Type = InternalType;

  static constexpr int num_variant_types = 11;
  // Texts shorter than this (15 characters and the NUL) are kept inline.
  static constexpr size_t kMaxSmallStringSize = 16;

  // Null.
  Variant() : type_(kTypeNull) { value_.int64_value = 0; }
  // Int64 from any integer type but bool.
  template <typename T,
            typename std::enable_if<std::is_integral<T>::value &&
                                        !std::is_same<T, bool>::value,
                                    int>::type = 0>
  Variant(T value) : type_(kTypeInt64) {  // NOLINT: implicit by design
    value_.int64_value = static_cast<int64_t>(value);
  }
  Variant(double value) : type_(kTypeDouble) {  // NOLINT
    value_.double_value = value;
  }
  Variant(float value) : type_(kTypeDouble) {  // NOLINT
    value_.double_value = static_cast<double>(value);
  }
  Variant(bool value) : type_(kTypeBool) {  // NOLINT
    value_.bool_value = value;
  }
  // StaticString: `text` is borrowed and must outlive the value. A null
  // `text` gives the empty text.
  Variant(const char* text) : type_(kTypeNull) {  // NOLINT
    set_borrowed_text(text);
  }
  // SmallString when shorter than 16 characters, else MutableString.
  Variant(const std::string& text) : type_(kTypeNull) {  // NOLINT
    set_owned_text(text, true);
  }
  // Vector / Map holding copies of the elements.
  Variant(const std::vector<Variant>& vector);  // NOLINT
  Variant(std::vector<Variant>&& vector);       // NOLINT
  Variant(const std::map<Variant, Variant>& map);  // NOLINT
  Variant(std::map<Variant, Variant>&& map);       // NOLINT

  // Deep copy: owned text is copied through set_owned_text(.., true) (so a
  // short MutableString becomes a SmallString), containers element by
  // element, owned blobs byte by byte; static pointers are shared.
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  // The target takes the payload; the source becomes Null.
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;

  ~Variant() { Clear(); }

  // Named constructors.
  static Variant Null() { return Variant(); }
  static Variant EmptyVector() { return WithType(kTypeVector); }
  static Variant EmptyMap() { return WithType(kTypeMap); }
  // MutableString regardless of length (never SmallString).
  static Variant MutableStringFromText(const std::string& text);
  // StaticBlob borrowing `bytes` (which must outlive the value).
  static Variant FromStaticBlob(const void* bytes, size_t size);
  // MutableBlob holding a copy of `size` bytes (zeros when `bytes` is null).
  static Variant FromMutableBlob(const void* bytes, size_t size);
  // A value of `type` with that type's empty payload (see Reset).
  static Variant WithType(InternalType type);

  // The type tag; type() reports kTypeSmallString for inline text.
  InternalType type() const { return type_; }

  bool is_null() const { return type_ == kTypeNull; }
  bool is_int64() const { return type_ == kTypeInt64; }
  bool is_double() const { return type_ == kTypeDouble; }
  bool is_bool() const { return type_ == kTypeBool; }
  bool is_vector() const { return type_ == kTypeVector; }
  bool is_map() const { return type_ == kTypeMap; }
  bool is_static_string() const { return type_ == kTypeStaticString; }
  bool is_mutable_string() const { return type_ == kTypeMutableString; }
  bool is_small_string() const { return type_ == kTypeSmallString; }
  // Any of the three text kinds.
  bool is_string() const {
    return type_ == kTypeStaticString || type_ == kTypeMutableString ||
           type_ == kTypeSmallString;
  }
  bool is_static_blob() const { return type_ == kTypeStaticBlob; }
  bool is_mutable_blob() const { return type_ == kTypeMutableBlob; }
  bool is_blob() const {
    return type_ == kTypeStaticBlob || type_ == kTypeMutableBlob;
  }
  // Int64, Double, Bool or a text: the types allowed as JSON and FlexBuffers
  // map keys.
  bool is_fundamental_type() const {
    return is_int64() || is_double() || is_bool() || is_string();
  }
  bool is_container_type() const { return is_vector() || is_map(); }

  // Frees the payload and gives the value `type` with its empty payload:
  // Int64 0, Double 0.0, Bool false, the empty text (static, owned or
  // inline), an empty Vector or Map, a blob of no bytes. An owned string,
  // vector or map is emptied and kept when the type stays the same.
  void Reset(InternalType type = kTypeNull);

  // StaticString borrowing `text` (null counts as the empty text).
  void set_borrowed_text(const char* text);
  // SmallString when `allow_small` and the text is shorter than 16
  // characters, else MutableString (reusing this value's owned string).
  void set_owned_text(const char* text, size_t size, bool allow_small);
  void set_owned_text(const std::string& text, bool allow_small) {
    set_owned_text(text.data(), text.size(), allow_small);
  }
  // StaticBlob / MutableBlob; the owned form copies `size` bytes from
  // `bytes` when it is not null. Logs an assertion when the value is not
  // already a blob ("is_blob()"); call Reset(kTypeStaticBlob) or use the
  // named constructors first. Returns without change in that case.
  void set_borrowed_blob(const void* bytes, size_t size);
  void set_owned_blob(const void* bytes, size_t size);

  // Typed accessors (see the header comment for wrong types).
  int64_t get_int64() const;
  double get_double() const;
  bool get_bool() const;
  // The NUL-terminated text of any text kind, valid until the value changes.
  const char* get_text() const;
  std::vector<Variant>& get_vector();
  const std::vector<Variant>& get_vector() const;
  std::map<Variant, Variant>& get_map();
  const std::map<Variant, Variant>& get_map() const;
  const uint8_t* get_blob_bytes() const;
  // Mutable bytes of a MutableBlob (null for other types, asserting).
  uint8_t* get_mutable_blob_bytes();
  size_t get_blob_length() const;

  // Conversions; the value itself is unchanged.
  // Bool: false for Null, 0, 0.0, false, "", "false", empty containers and
  // empty blobs; true otherwise.
  Variant ToBool() const;
  // Int64: doubles truncate toward zero (out of range and NaN give the
  // smallest Int64), texts parse like strtoll (base 10, clamped to the
  // 64-bit range), Null, containers and blobs give 0.
  Variant ToInt64() const;
  // Double: texts parse like strtod; Null, containers and blobs give 0.0.
  Variant ToDouble() const;
  // Text: integers in decimal, doubles as "%.16f" (both cut to 63
  // characters), booleans "true"/"false", texts copied, anything else "".
  Variant ToText() const;

  // The name of a type tag ("Null", ..., "SmallString"); an assertion and
  // "" for a tag outside 0..10.
  static const char* TypeLabel(int type);

  bool operator==(const Variant& other) const;
  bool operator<(const Variant& other) const;
  bool operator>(const Variant& other) const { return other < *this; }
  bool operator<=(const Variant& other) const { return !(other < *this); }
  bool operator>=(const Variant& other) const { return !(*this < other); }

 private:
  struct Blob {
    const uint8_t* bytes;
    size_t size;
  };
  struct OwnedBlob {
    uint8_t* bytes;
    size_t size;
  };
  union Value {
    int64_t int64_value;
    double double_value;
    bool bool_value;
    const char* static_string_value;
    std::string* mutable_string_value;
    std::vector<Variant>* vector_value;
    std::map<Variant, Variant>* map_value;
    Blob static_blob_value;
    OwnedBlob mutable_blob_value;
    char small_string[kMaxSmallStringSize];
  };

  // Frees the payload; the value is Null afterwards.
  void Clear();
  // Logs and returns false unless the value has exactly `type`.
  bool AssertIsType(int type) const;
  bool AssertIsString() const;
  bool AssertIsBlob() const;
  // Shared by the accessors for the neutral results.
  static std::vector<Variant>& ScratchVector();
  static std::map<Variant, Variant>& ScratchMap();

  InternalType type_;
  Value value_;
};

}  // namespace nimbus
