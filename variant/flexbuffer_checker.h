// Bounds checking of FlexBuffers bytes that come from outside.
//
// The FlexBuffers reader trusts its buffer: every offset, size prefix and
// key is read as it stands. CheckFlexbuffer walks a buffer exactly the way
// DecodeFlexbuffer will read it and accepts it only when every byte read
// lies inside the buffer and is aligned for its width, the nesting is at
// most kMaxFlexbufferDepth deep, and the decoded value stays within
// kMaxFlexbufferDecodeCost (shared parts are counted each time they are
// reached, so a small buffer cannot expand into a huge tree).
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nimbus {

inline constexpr int kMaxFlexbufferDepth = 64;
// Roughly the bytes of the decoded tree: 64 per value plus text lengths.
inline constexpr size_t kMaxFlexbufferDecodeCost = size_t{64} << 20;

// REQUIRES: `data` is aligned to 8 bytes (offsets are checked for alignment
// relative to it).
bool CheckFlexbuffer(const uint8_t* data, size_t size);

}  // namespace nimbus
