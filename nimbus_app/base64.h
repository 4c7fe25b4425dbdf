// Base64 text for byte strings.
//
// Four encoders (standard or URL-safe alphabet, with or without "="
// padding) and one lenient decoder that accepts both alphabets, also mixed,
// with or without padding, but rejects a last character whose unused bits
// are not zero. The heartbeat payload is written with Base64EncodeUrlSafe.
//
// All functions are pure and may be called from any thread. Each takes the
// input bytes and an output string; a null output returns false. The output
// may be the input string itself.
#pragma once

#include <cstddef>
#include <string>

namespace nimbus {

// Standard alphabet, padding removed.
bool Base64Encode(const std::string& input, std::string* output);
// Standard alphabet, padding kept.
bool Base64EncodeWithPadding(const std::string& input, std::string* output);
// URL-safe alphabet ("-" and "_"), padding removed.
bool Base64EncodeUrlSafe(const std::string& input, std::string* output);
// URL-safe alphabet, padding kept.
bool Base64EncodeUrlSafeWithPadding(const std::string& input,
                                    std::string* output);

// Decodes `input`; false (and an empty output) when a character is outside
// both alphabets, the length leaves a single character in the last group,
// "=" stands where it may not, or leftover bits are not zero.
bool Base64Decode(const std::string& input, std::string* output);

// The padded encoded length of `input_size` bytes: ((n + 2) / 3) * 4.
size_t GetBase64EncodedSize(size_t input_size);

// The number of bytes `input` decodes to (trailing "=" taken off). Returns
// false when no valid input has this length (length mod 4 == 1).
bool GetBase64DecodedSize(const std::string& input, size_t* decoded_size);

}  // namespace nimbus
