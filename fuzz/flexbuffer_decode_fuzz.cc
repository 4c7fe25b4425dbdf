// DecodeFlexbuffer on bytes from outside: checked before it is read, so it
// never reads outside the buffer, recurses without bound or expands a small
// buffer into a huge tree. Decoded values must encode again.
#include <cstddef>
#include <cstdint>

#include "fuzz/quiet_logs.h"
#include "variant/variant_flexbuffers.h"
#include "variant/variant_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::SilenceNimbusLogs();
  nimbus::Variant value = nimbus::DecodeFlexbuffer(data, size);
  nimbus::EncodeFlexbuffer(value);
  nimbus::WriteJson(value);
  return 0;
}
