// The script side's own implementation of the standard wire format.
//
// One message is one value: a type byte and its payload, numbers
// little-endian, sizes in one byte below 254 (254 + 16 bits, 255 + 32 bits
// above), doubles and typed lists aligned to their element size from the
// start of the message with zero bytes (a typed list after its count, also
// when the count is 0, as the host writes it). A plugin's data classes
// travel as their type code (129 to 255, from its schema) followed by the
// list of their fields.
//
// The decoder is strict where the host's is lenient, because it exists to
// check what the host writes: a short message, an unknown type code, a
// non-zero padding byte, a tagged class of the wrong shape, nesting deeper
// than kMaxDepth or bytes after the value are errors, reported with the
// byte offset. Counts are checked against the bytes left before anything is
// allocated, so a hostile count cannot exhaust memory.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/script_schema.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {

inline constexpr int kMaxDepth = 64;

std::vector<std::uint8_t> Encode(const Value& value);

struct DecodeResult {
  bool ok = false;
  Value value;        // when ok
  std::string error;  // when not ok: what is wrong, with the byte offset
};

// `classes` are the type codes the message may use (its channel's:
// SchemaSet::ClassesFor); without them every code past the standard ones
// is unknown.
DecodeResult Decode(const std::uint8_t* data, std::size_t size,
                    const ClassTable* classes = nullptr);
inline DecodeResult Decode(const std::vector<std::uint8_t>& bytes,
                           const ClassTable* classes = nullptr) {
  return Decode(bytes.data(), bytes.size(), classes);
}

// For messages of several values in a row (script_methods.h), aligned as
// within the whole message.
//
// Appends `value` to `message`.
void EncodeAppend(const Value& value, std::vector<std::uint8_t>* message);
// Decodes the value at `*offset` of the message and moves `*offset` past
// it; what follows it is the caller's. Errors as for Decode, with offsets
// in the whole message.
DecodeResult DecodeNext(const std::uint8_t* data, std::size_t size,
                        std::size_t* offset,
                        const ClassTable* classes = nullptr);

}  // namespace engine_standin::script
