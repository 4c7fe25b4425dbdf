// EncodableValue: the value that travels over channels in the standard
// binary format. A closed tagged union of the kinds the wire format knows,
// plus CustomEncodableValue, an open alternative that codec extensions use
// for types of their own. Lists and maps nest to any depth; maps are
// ordered by the ordering of values defined here (alternative index first,
// then contents), so int32 5 and int64 5 are two different keys.
//
// Values have value semantics: a copy owns copies of everything (a custom
// value is copied through its held type's copy constructor); a move hands
// over strings, arrays, lists and maps without copying their elements.
// A value is not synchronised; share it between threads read-only.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace vireo {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// Raised when a custom value is read as a type it does not hold.
class BadCustomCast : public std::bad_any_cast {
 public:
  const char* what() const noexcept override { return "Bad any_cast"; }
};

// Raised when a value is read as an alternative it does not hold.
class BadValueAccess : public std::bad_variant_access {
 public:
  const char* what() const noexcept override { return "bad variant access"; }
};

// One value of an arbitrary copyable type, type-erased. Two custom values
// are equivalent only when they are the same object (see operator<).
class CustomEncodableValue {
 public:
  template <typename T>
  explicit CustomEncodableValue(T&& value)
    requires(!std::is_same_v<std::decay_t<T>, CustomEncodableValue>)
      : value_(std::forward<T>(value)) {}

  CustomEncodableValue(const CustomEncodableValue&) = default;
  CustomEncodableValue(CustomEncodableValue&&) = default;
  CustomEncodableValue& operator=(const CustomEncodableValue&) = default;
  CustomEncodableValue& operator=(CustomEncodableValue&&) = default;

  const std::type_info& type() const noexcept { return value_.type(); }

  template <typename T>
  bool Holds() const noexcept {
    return value_.type() == typeid(T);
  }

  // The held value. Throws BadCustomCast when it is not a T.
  template <typename T>
  const T& Get() const {
    const T* held = std::any_cast<T>(&value_);
    if (held == nullptr) throw BadCustomCast();
    return *held;
  }

  const std::any& value() const noexcept { return value_; }

 private:
  std::any value_;
};

// Equality of custom values is identity, matching their ordering.
inline bool operator==(const CustomEncodableValue& a,
                       const CustomEncodableValue& b) {
  return &a == &b;
}

namespace internal {
using EncodableVariant =
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                 std::string, std::vector<std::uint8_t>,
                 std::vector<std::int32_t>, std::vector<std::int64_t>,
                 std::vector<double>, EncodableList, EncodableMap,
                 CustomEncodableValue, std::vector<float>>;
}  // namespace internal

// The variant is held as a member rather than as a base: the standard
// library's three-way comparison of variants would otherwise be considered
// for every comparison of values and recurse through lists and maps.
class EncodableValue {
 public:
  // Alternative indices; the codec's type codes and the ordering use them.
  enum Index : std::size_t {
    kNull = 0,
    kBool,
    kInt32,
    kInt64,
    kDouble,
    kString,
    kByteList,
    kInt32List,
    kInt64List,
    kDoubleList,
    kList,
    kMap,
    kCustom,
    kFloatList,
  };

  EncodableValue() = default;  // null
  // `nullptr` is the null value too (`EncodableValue v = nullptr;`), never
  // a string.
  EncodableValue(std::nullptr_t) {}
  // Any alternative, or anything an alternative is built from without
  // narrowing (an int is an int32, a std::int64_t an int64).
  template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, EncodableValue> &&
             !std::is_same_v<std::decay_t<T>, std::nullptr_t> &&
             std::is_constructible_v<internal::EncodableVariant, T &&>)
  EncodableValue(T&& value) : value_(std::forward<T>(value)) {}
  // A C string is a string, not a bool; a null C string is the null value.
  EncodableValue(const char* text) {
    if (text != nullptr) value_ = std::string(text);
  }

  std::size_t index() const noexcept { return value_.index(); }
  bool IsNull() const noexcept { return index() == kNull; }

  template <typename T>
  bool Holds() const noexcept {
    return std::holds_alternative<T>(value_);
  }
  // The held T, or null when the value holds another kind.
  template <typename T>
  const T* GetIf() const noexcept {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* GetIf() noexcept {
    return std::get_if<T>(&value_);
  }
  // The held T. Throws BadValueAccess when the value holds another kind.
  template <typename T>
  const T& Get() const {
    const T* held = std::get_if<T>(&value_);
    if (held == nullptr) throw BadValueAccess();
    return *held;
  }
  template <typename T>
  T& Get() {
    T* held = std::get_if<T>(&value_);
    if (held == nullptr) throw BadValueAccess();
    return *held;
  }

  const internal::EncodableVariant& variant() const noexcept { return value_; }
  internal::EncodableVariant& variant() noexcept { return value_; }

  // Whether a orders before b: alternative index first, then contents.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);
  // Structural equality; custom values are equal only to themselves.
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);

 private:
  internal::EncodableVariant value_;
};

// A readable one-line rendering for diagnostics, demos and test failures:
// strings quoted, int64 suffixed with L, typed lists prefixed with their
// element type, custom values as <custom>.
std::string ToDebugString(const EncodableValue& value);

}  // namespace vireo
