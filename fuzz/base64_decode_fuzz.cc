// Base64Decode on arbitrary text: never reads or writes out of bounds, and
// whatever it accepts re-encodes to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nimbus_app/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (!nimbus::Base64Decode(input, &decoded)) return 0;
  size_t expected = 0;
  if (!nimbus::GetBase64DecodedSize(input, &expected) ||
      decoded.size() > expected) {
    std::abort();
  }
  std::string encoded;
  std::string again;
  if (!nimbus::Base64EncodeUrlSafe(decoded, &encoded) ||
      !nimbus::Base64Decode(encoded, &again) || again != decoded) {
    std::abort();
  }
  return 0;
}
