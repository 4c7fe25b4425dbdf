// The log messages that both converters of a Variant tree (to JSON and to
// FlexBuffers) write when the tree holds what the format cannot carry.
#pragma once

namespace nimbus {

inline constexpr char kBlobsNotSupported[] =
    "Variants containing blobs are not supported.";
inline constexpr char kNonFundamentalKey[] =
    "Variants of non-fundamental types may not be used as map keys.";

}  // namespace nimbus
