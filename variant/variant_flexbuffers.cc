/*
 * Converts Variant trees to and from FlexBuffers byte buffers. Encoding runs a writer callback on
 * a fresh builder through EncodeWith. WriteFlexValue dispatches on the Variant type and recurses
 * through WriteFlexVector and WriteFlexMap, and any failure returns false up the stack so
 * EncodeWith gives an empty array instead of finishing the builder. Decoding dispatches on the
 * FlexBuffers type and recurses through DecodeElements, DecodeTypedElements and DecodeMap. The
 * (data, size) entry copies the bytes into aligned storage and runs CheckFlexbuffer before any
 * reference is read.
 */
#include "variant/variant_flexbuffers.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "nimbus_app/log.h"
#include "variant/variant_error_texts.h"
#include "variant/flexbuffer_checker.h"

namespace nimbus {

namespace {

// Logged only by the decoder when it meets a blob; the encoder logs the shared kBlobsNotSupported
// text instead.
const char kFlexbufferBlobs[] =
    "Flexbuffers containing blobs are not supported.";

// ---- Variant to FlexBuffers ----

// On failure the builder is left half-written; callers discard it.
bool WriteFlexValue(const Variant& value, flexbuffers::Builder* builder);

bool WriteFlexVector(const std::vector<Variant>& vector,
                     flexbuffers::Builder* builder) {
  // EndVector gathers every value pushed after the position StartVector returned, untyped and not
  // fixed, so elements of mixed types fit in one vector.
  size_t start = builder->StartVector();
  for (const Variant& element : vector) {
    if (!WriteFlexValue(element, builder)) return false;
  }
  builder->EndVector(start, /*typed=*/false, /*fixed=*/false);
  return true;
}

bool WriteFlexMap(const std::map<Variant, Variant>& map,
                  flexbuffers::Builder* builder) {
  size_t start = builder->StartMap();
  for (const auto& entry : map) {
    if (!entry.first.is_fundamental_type()) {
      LogError("%s", kNonFundamentalKey);
      return false;
    }
    // ToText returns text keys unchanged and formats the rest, so Int64 5 becomes "5" and Double
    // 1.5 becomes "1.5000000000000000" (the %.16f form); key must stay alive across the Key call
    // that reads its text.
    Variant key = entry.first.ToText();
    builder->Key(key.get_text());
    if (!WriteFlexValue(entry.second, builder)) return false;
  }
  // Sorts the keys by text, so the stored order may differ from ours.
  builder->EndMap(start);
  return true;
}

void WriteFlexDouble(double value, flexbuffers::Builder* builder) {
  // 32 bits when the float holds the same value. The range check keeps the
  // conversion defined; NaN never compares equal and stays 64-bit.
  if (!std::isnan(value) && (std::isinf(value) || std::fabs(value) <= FLT_MAX)) {
    // Example: 0.5 narrows exactly and is stored as a float, while 0.1 narrows to
    // 0.100000001490116..., which compares unequal, so it stays a double; infinity passes the
    // range check and round-trips as a float.
    float narrow = static_cast<float>(value);
    if (static_cast<double>(narrow) == value) {
      builder->Float(narrow);
      return;
    }
  }
  builder->Double(value);
}

// Scalars and texts always succeed; false comes only from a blob or a rejected map key at any
// depth below this value.
bool WriteFlexValue(const Variant& value, flexbuffers::Builder* builder) {
  switch (value.type()) {
    case Variant::kTypeNull:
      builder->Null();
      return true;
    case Variant::kTypeInt64:
      builder->Int(value.get_int64());
      return true;
    case Variant::kTypeDouble:
      WriteFlexDouble(value.get_double(), builder);
      return true;
    case Variant::kTypeBool:
      builder->Bool(value.get_bool());
      return true;
    case Variant::kTypeStaticString:
    case Variant::kTypeMutableString:
    case Variant::kTypeSmallString: {
      const char* text = value.get_text();
      // The length comes from strlen, so a text stops at its first NUL.
      builder->String(text, std::strlen(text));
      return true;
    }
    case Variant::kTypeVector:
      return WriteFlexVector(value.get_vector(), builder);
    case Variant::kTypeMap:
      return WriteFlexMap(value.get_map(), builder);
    case Variant::kTypeStaticBlob:
    case Variant::kTypeMutableBlob:
      LogError("%s", kBlobsNotSupported);
      return false;
  }
  return false;
}

template <typename Writer>
std::vector<uint8_t> EncodeWith(Writer write) {
  // 512 is the starting buffer size; SHARE_KEYS stores each distinct key text once, however many
  // maps use it.
  flexbuffers::Builder builder(512, flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  // Finish is skipped on failure, so a half-built buffer is never returned and the empty vector is
  // the only failure signal.
  if (!write(&builder)) return std::vector<uint8_t>();
  builder.Finish();
  return builder.GetBuffer();
}

// ---- FlexBuffers to Variant ----

Variant DecodeElements(const flexbuffers::Vector& vector) {
  std::vector<Variant> elements;
  elements.reserve(vector.size());
  for (size_t i = 0; i < vector.size(); ++i) {
    elements.push_back(DecodeFlexbuffer(vector[i]));
  }
  return Variant(std::move(elements));
}

// A template so one loop serves both TypedVector and FixedTypedVector, whose indexing yields
// References just as an untyped Vector does.
template <typename TypedVector>
Variant DecodeTypedElements(const TypedVector& vector) {
  std::vector<Variant> elements;
  elements.reserve(vector.size());
  for (size_t i = 0; i < vector.size(); ++i) {
    elements.push_back(DecodeFlexbuffer(vector[i]));
  }
  return Variant(std::move(elements));
}

Variant DecodeMap(const flexbuffers::Map& map) {
  flexbuffers::TypedVector keys = map.Keys();
  flexbuffers::Vector values = map.Values();
  std::map<Variant, Variant> entries;
  // Keys and values are stored in the same (sorted) order, so the value
  // of key i is value i.
  for (size_t i = 0; i < keys.size(); ++i) {
    // emplace leaves an existing key in place, so if a buffer carries the same key text twice, the
    // value met first wins.
    entries.emplace(Variant::MutableStringFromText(keys[i].AsKey()),
                    DecodeFlexbuffer(values[i]));
  }
  return Variant(std::move(entries));
}

}  // namespace

std::vector<uint8_t> EncodeFlexbuffer(const Variant& value) {
  return EncodeWith([&value](flexbuffers::Builder* builder) {
    return WriteFlexValue(value, builder);
  });
}

std::vector<uint8_t> EncodeFlexbufferMap(const std::map<Variant, Variant>& map) {
  return EncodeWith([&map](flexbuffers::Builder* builder) {
    return WriteFlexMap(map, builder);
  });
}

std::vector<uint8_t> EncodeFlexbufferVector(
    const std::vector<Variant>& vector) {
  return EncodeWith([&vector](flexbuffers::Builder* builder) {
    return WriteFlexVector(vector, builder);
  });
}

// Recursion follows the nesting of the buffer and this form does no bounds checks of its own;
// limits on depth and size come only from CheckFlexbuffer in the (data, size) form.
Variant DecodeFlexbuffer(const flexbuffers::Reference& reference) {
  switch (reference.GetType()) {
    case flexbuffers::FBT_NULL:
      return Variant::Null();
    case flexbuffers::FBT_INT:
    case flexbuffers::FBT_UINT:
    case flexbuffers::FBT_INDIRECT_INT:
    case flexbuffers::FBT_INDIRECT_UINT:
      // Unsigned values above the Int64 range wrap.
      return reference.AsInt64();
    case flexbuffers::FBT_FLOAT:
    case flexbuffers::FBT_INDIRECT_FLOAT:
      return reference.AsDouble();
    case flexbuffers::FBT_BOOL:
      return reference.AsBool();
    case flexbuffers::FBT_KEY:
      return Variant::MutableStringFromText(reference.AsKey());
    case flexbuffers::FBT_STRING: {
      flexbuffers::String text = reference.AsString();
      // strnlen stops at an embedded NUL as well as at the stored length, so the resulting text
      // never holds a NUL in the middle.
      return Variant::MutableStringFromText(
          std::string(text.c_str(), strnlen(text.c_str(), text.length())));
    }
    case flexbuffers::FBT_MAP:
      return DecodeMap(reference.AsMap());
    case flexbuffers::FBT_VECTOR:
      return DecodeElements(reference.AsVector());
    case flexbuffers::FBT_VECTOR_INT:
    case flexbuffers::FBT_VECTOR_UINT:
    case flexbuffers::FBT_VECTOR_FLOAT:
    case flexbuffers::FBT_VECTOR_KEY:
    case flexbuffers::FBT_VECTOR_BOOL:
      return DecodeTypedElements(reference.AsTypedVector());
    case flexbuffers::FBT_VECTOR_INT2:
    case flexbuffers::FBT_VECTOR_UINT2:
    case flexbuffers::FBT_VECTOR_FLOAT2:
    case flexbuffers::FBT_VECTOR_INT3:
    case flexbuffers::FBT_VECTOR_UINT3:
    case flexbuffers::FBT_VECTOR_FLOAT3:
    case flexbuffers::FBT_VECTOR_INT4:
    case flexbuffers::FBT_VECTOR_UINT4:
    case flexbuffers::FBT_VECTOR_FLOAT4:
      return DecodeTypedElements(reference.AsFixedTypedVector());
    case flexbuffers::FBT_VECTOR_STRING_DEPRECATED:
      // Its strings carry no reliable size prefix; nothing writes it.
      return Variant::EmptyVector();
    case flexbuffers::FBT_BLOB:
      LogError("%s", kFlexbufferBlobs);
      return Variant::Null();
    // Any type tag not listed above gives Null without a log message.
    default:
      return Variant::Null();
  }
}

Variant DecodeFlexbuffer(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) {
    LogError("Flexbuffer is empty.");
    return Variant::Null();
  }
  // Offsets are checked for alignment relative to the buffer start, so the
  // bytes go to storage aligned for the widest scalar.
  std::vector<uint64_t> aligned((size + 7) / 8);
  std::memcpy(aligned.data(), data, size);
  const uint8_t* buffer = reinterpret_cast<const uint8_t*>(aligned.data());
  if (!CheckFlexbuffer(buffer, size)) {
    LogError("Flexbuffer is malformed or too large (%zu bytes).", size);
    return Variant::Null();
  }
  // GetRoot finds the root at the end of the buffer, which is why the unpadded size must be
  // passed.
  return DecodeFlexbuffer(flexbuffers::GetRoot(buffer, size));
}

}  // namespace nimbus
