// FlexBuffers buffers for Variants.
//
// EncodeFlexbuffer writes any Variant into a finished FlexBuffers buffer
// (untyped vectors, maps with text keys made by ToText, doubles stored in 32
// bits when that loses nothing). Blobs and map keys that are not Int64,
// Double, Bool or text fail the conversion with an error-level log message
// and an empty byte array. Two keys with the same text (Int64 1 and "1")
// are both stored; a reader finds only one of them.
//
// DecodeFlexbuffer turns a FlexBuffers value back into a Variant: integers
// become Int64 (large unsigned values wrap), floats Double, texts and keys
// MutableString, vectors (typed ones element by element) Vector, maps Map
// with MutableString keys; blobs give Null after an error-level message.
//
// The reference form trusts its buffer (use it for buffers this process
// built). Bytes from outside go through the (data, size) form, which
// verifies every offset first and bounds the depth and the size of the
// result; a malformed buffer gives Null and an error-level message.
//
// All functions are stateless and may be called from any thread.
#pragma once

#include <flatbuffers/flexbuffers.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "variant/variant.h"

namespace nimbus {

std::vector<uint8_t> EncodeFlexbuffer(const Variant& value);
std::vector<uint8_t> EncodeFlexbufferMap(const std::map<Variant, Variant>& map);
std::vector<uint8_t> EncodeFlexbufferVector(const std::vector<Variant>& vector);

Variant DecodeFlexbuffer(const flexbuffers::Reference& reference);
Variant DecodeFlexbuffer(const uint8_t* data, size_t size);

}  // namespace nimbus
