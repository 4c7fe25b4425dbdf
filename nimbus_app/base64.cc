#include "nimbus_app/base64.h"

#include <cstdint>

namespace nimbus {

namespace {

constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Decoding values for bytes 0..255: both alphabets at once ("+" and "-" are
// 62, "/" and "_" are 63), "=" is 0 (kPad marks it), everything else and
// every byte of 128 or more is invalid.
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kPad = 0xFE;

struct DecodeTable {
  uint8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kInvalid;
    for (int i = 0; i < 64; ++i) {
      value[static_cast<uint8_t>(kStandardAlphabet[i])] = static_cast<uint8_t>(i);
      value[static_cast<uint8_t>(kUrlSafeAlphabet[i])] = static_cast<uint8_t>(i);
    }
    value[static_cast<uint8_t>('=')] = kPad;
  }
};
constexpr DecodeTable kDecode;

// The same values pre-shifted for each position of a 4-character group, with
// kBadGroup for "=" and invalid bytes: one OR gives the 24 bits and the
// verdict of a whole group.
constexpr uint32_t kBadGroup = 0x80000000u;
struct ShiftedTable {
  uint32_t value[4][256];
  constexpr ShiftedTable() : value() {
    for (int position = 0; position < 4; ++position) {
      for (int c = 0; c < 256; ++c) {
        uint8_t v = kDecode.value[c];
        value[position][c] =
            v >= 64 ? kBadGroup : uint32_t{v} << (6 * (3 - position));
      }
    }
  }
};
constexpr ShiftedTable kShifted;

// Two output characters for every 12-bit value, so one lookup per 12 bits.
struct PairTable {
  char pair[4096][2];
  constexpr explicit PairTable(const char* alphabet) : pair() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = alphabet[i >> 6];
      pair[i][1] = alphabet[i & 0x3F];
    }
  }
};
constexpr PairTable kStandardPairs(kStandardAlphabet);
constexpr PairTable kUrlSafePairs(kUrlSafeAlphabet);

// Writes the padded encoding of `in` (n bytes) to `out`.
void EncodeInto(const uint8_t* in, size_t n, const char* alphabet,
                const PairTable& pairs, char* out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t bits = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) |
                    in[i + 2];
    const char* high = pairs.pair[bits >> 12];
    const char* low = pairs.pair[bits & 0xFFF];
    out[0] = high[0];
    out[1] = high[1];
    out[2] = low[0];
    out[3] = low[1];
    out += 4;
  }
  size_t remaining = n - i;
  if (remaining > 0) {
    // Missing bytes count as zero bits; characters made only of them are
    // "=" (two for one remaining byte, one for two).
    uint32_t bits = uint32_t{in[i]} << 16;
    if (remaining == 2) bits |= uint32_t{in[i + 1]} << 8;
    out[0] = alphabet[bits >> 18];
    out[1] = alphabet[(bits >> 12) & 0x3F];
    out[2] = remaining == 2 ? alphabet[(bits >> 6) & 0x3F] : '=';
    out[3] = '=';
  }
}

bool Encode(const std::string& input, std::string* output,
            const char* alphabet, const PairTable& pairs, bool padding) {
  if (output == nullptr) return false;
  const size_t n = input.size();
  const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
  size_t size = GetBase64EncodedSize(n);
  if (!padding && n % 3 != 0) size -= 3 - n % 3;
  if (output == &input) {
    std::string result(GetBase64EncodedSize(n), '\0');
    EncodeInto(in, n, alphabet, pairs, &result[0]);
    result.resize(size);
    output->swap(result);
    return true;
  }
  // Writing into the caller's string reuses its storage.
  output->resize(GetBase64EncodedSize(n));
  EncodeInto(in, n, alphabet, pairs, output->data());
  output->resize(size);
  return true;
}

}  // namespace

size_t GetBase64EncodedSize(size_t input_size) {
  return ((input_size + 2) / 3) * 4;
}

bool GetBase64DecodedSize(const std::string& input, size_t* decoded_size) {
  const size_t length = input.size();
  if (length % 4 == 1) return false;
  if (length == 0) {
    *decoded_size = 0;
    return true;
  }
  size_t size = ((length + 3) / 4) * 3;
  switch (length % 4) {
    case 2:
      size -= 2;
      break;
    case 3:
      size -= 1;
      break;
    default:
      if (input[length - 1] == '=') {
        --size;
        if (input[length - 2] == '=') --size;
      }
      break;
  }
  *decoded_size = size;
  return true;
}

bool Base64Encode(const std::string& input, std::string* output) {
  return Encode(input, output, kStandardAlphabet, kStandardPairs, false);
}

bool Base64EncodeWithPadding(const std::string& input, std::string* output) {
  return Encode(input, output, kStandardAlphabet, kStandardPairs, true);
}

bool Base64EncodeUrlSafe(const std::string& input, std::string* output) {
  return Encode(input, output, kUrlSafeAlphabet, kUrlSafePairs, false);
}

bool Base64EncodeUrlSafeWithPadding(const std::string& input,
                                    std::string* output) {
  return Encode(input, output, kUrlSafeAlphabet, kUrlSafePairs, true);
}

namespace {

bool DecodeInto(const std::string& input, std::string* output) {
  size_t decoded_size = 0;
  if (!GetBase64DecodedSize(input, &decoded_size)) return false;
  const size_t length = input.size();
  const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
  // Decode straight into the caller's string (reusing its storage) unless
  // it is the input itself.
  std::string temporary;
  std::string& result = output == &input ? temporary : *output;
  result.resize(decoded_size);
  char* out = result.data();
  size_t written = 0;

  // Full groups before the last one may not contain "=" at all.
  const size_t last_group = length == 0 ? 0 : ((length - 1) / 4) * 4;
  size_t i = 0;
  for (; i < last_group; i += 4) {
    uint32_t bits = kShifted.value[0][in[i]] | kShifted.value[1][in[i + 1]] |
                    kShifted.value[2][in[i + 2]] | kShifted.value[3][in[i + 3]];
    if (bits & kBadGroup) return false;  // invalid or "=" before the end
    out[written] = static_cast<char>(bits >> 16);
    out[written + 1] = static_cast<char>(bits >> 8);
    out[written + 2] = static_cast<char>(bits);
    written += 3;
  }
  if (i < length) {
    // The last group; missing characters count as "=".
    uint8_t group[4] = {kPad, kPad, kPad, kPad};
    for (size_t k = 0; i + k < length; ++k) {
      group[k] = kDecode.value[in[i + k]];
      if (group[k] == kInvalid) return false;
    }
    if (group[0] == kPad || group[1] == kPad) return false;
    if (group[2] == kPad && group[3] != kPad) return false;
    uint32_t bits = (uint32_t{group[0]} << 18) | (uint32_t{group[1]} << 12);
    if (group[2] != kPad) bits |= uint32_t{group[2]} << 6;
    if (group[3] != kPad) bits |= group[3];
    out[written++] = static_cast<char>(bits >> 16);
    if (group[2] == kPad) {
      if ((bits & 0xFFFF) != 0) return false;  // leftover bits
    } else {
      out[written++] = static_cast<char>(bits >> 8);
      if (group[3] == kPad) {
        if ((bits & 0xFF) != 0) return false;
      } else {
        out[written++] = static_cast<char>(bits);
      }
    }
  }
  // A short group padded in part ("QQ=") yields fewer bytes than its length
  // suggests; keep only the bytes decoded.
  result.resize(written);
  if (&result != output) output->swap(result);
  return true;
}

}  // namespace

bool Base64Decode(const std::string& input, std::string* output) {
  if (output == nullptr) return false;
  if (DecodeInto(input, output)) return true;
  output->clear();
  return false;
}

}  // namespace nimbus
