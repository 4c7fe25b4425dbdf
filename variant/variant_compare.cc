// Equality and ordering of Variants (the map key order).
#include <cmath>
#include <cstring>

#include "variant/variant.h"

namespace nimbus {

namespace {

// Values of different families are never equal and order by family rank.
// The three text kinds form one family, as do the two blob kinds.
int FamilyRank(Variant::InternalType type) {
  switch (type) {
    case Variant::kTypeNull:
      return 0;
    case Variant::kTypeInt64:
      return 1;
    case Variant::kTypeDouble:
      return 2;
    case Variant::kTypeBool:
      return 3;
    case Variant::kTypeStaticString:
    case Variant::kTypeMutableString:
    case Variant::kTypeSmallString:
      return 4;
    case Variant::kTypeVector:
      return 6;
    case Variant::kTypeMap:
      return 7;
    case Variant::kTypeStaticBlob:
    case Variant::kTypeMutableBlob:
      return 8;
  }
  return 9;
}

bool BlobBytesEqual(const Variant& a, const Variant& b) {
  size_t size = a.get_blob_length();
  if (size != b.get_blob_length()) return false;
  if (a.is_static_blob() && b.is_static_blob() &&
      a.get_blob_bytes() == b.get_blob_bytes()) {
    return true;
  }
  return size == 0 || std::memcmp(a.get_blob_bytes(), b.get_blob_bytes(),
                                  size) == 0;
}

}  // namespace

bool Variant::operator==(const Variant& other) const {
  if (FamilyRank(type_) != FamilyRank(other.type_)) return false;
  switch (type_) {
    case kTypeNull:
      return true;
    case kTypeInt64:
      return value_.int64_value == other.value_.int64_value;
    case kTypeDouble:
      // IEEE: NaN equals nothing, 0.0 equals -0.0.
      return value_.double_value == other.value_.double_value;
    case kTypeBool:
      return value_.bool_value == other.value_.bool_value;
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      return std::strcmp(get_text(), other.get_text()) == 0;
    case kTypeVector:
      return *value_.vector_value == *other.value_.vector_value;
    case kTypeMap: {
      const auto& a = *value_.map_value;
      const auto& b = *other.value_.map_value;
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (!(i->first == j->first) || !(i->second == j->second)) {
          return false;
        }
      }
      return true;
    }
    case kTypeStaticBlob:
    case kTypeMutableBlob:
      return BlobBytesEqual(*this, other);
  }
  return false;
}

bool Variant::operator<(const Variant& other) const {
  int rank = FamilyRank(type_);
  int other_rank = FamilyRank(other.type_);
  if (rank != other_rank) return rank < other_rank;
  switch (type_) {
    case kTypeNull:
      return false;
    case kTypeInt64:
      return value_.int64_value < other.value_.int64_value;
    case kTypeDouble: {
      // NaN is never smaller; it sorts after every other double so that the
      // order stays strict-weak (otherwise NaN would be equivalent to every
      // double key and a map assignment under NaN would overwrite one).
      const double a = value_.double_value;
      const double b = other.value_.double_value;
      if (std::isnan(a)) return false;
      if (std::isnan(b)) return true;
      return a < b;
    }
    case kTypeBool:
      return !value_.bool_value && other.value_.bool_value;
    case kTypeStaticString:
    case kTypeMutableString:
    case kTypeSmallString:
      // strcmp compares as unsigned bytes; a proper prefix is smaller.
      return std::strcmp(get_text(), other.get_text()) < 0;
    case kTypeVector: {
      const auto& a = *value_.vector_value;
      const auto& b = *other.value_.vector_value;
      size_t common = a.size() < b.size() ? a.size() : b.size();
      for (size_t i = 0; i < common; ++i) {
        if (!(a[i] == b[i])) return a[i] < b[i];
      }
      return a.size() < b.size();
    }
    case kTypeMap: {
      const auto& a = *value_.map_value;
      const auto& b = *other.value_.map_value;
      auto i = a.begin();
      auto j = b.begin();
      for (; i != a.end() && j != b.end(); ++i, ++j) {
        if (!(i->first == j->first)) return i->first < j->first;
        if (!(i->second == j->second)) return i->second < j->second;
      }
      return a.size() < b.size();
    }
    case kTypeStaticBlob:
    case kTypeMutableBlob: {
      size_t size = get_blob_length();
      size_t other_size = other.get_blob_length();
      if (size != other_size) return size < other_size;
      return size > 0 &&
             std::memcmp(get_blob_bytes(), other.get_blob_bytes(), size) < 0;
    }
  }
  return false;
}

}  // namespace nimbus
