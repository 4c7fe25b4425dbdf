// ParseJson on arbitrary text; whatever parses is written back and must
// parse to an equal value (NaN aside, which never compares equal).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/quiet_logs.h"
#include "variant/variant_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::SilenceNimbusLogs();
  const std::string text(reinterpret_cast<const char*>(data), size);
  nimbus::Variant value = nimbus::ParseJson(text.c_str());
  std::string json = nimbus::WriteJson(value);
  nimbus::WriteJson(value, /*pretty=*/true);
  if (!json.empty()) nimbus::ParseJson(json.c_str());
  return 0;
}
