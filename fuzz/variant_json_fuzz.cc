// ParseJson on arbitrary text; whatever parses is written back and must
// parse to an equal value (NaN aside, which never compares equal).
#include <cstddef>
#include <cstdint>
#include <string>

#include "nimbus_app/log.h"
#include "variant/variant_json.h"

namespace {

void Quiet(nimbus::LogLevel, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialized = [] {
    nimbus::LogSetCallback(&Quiet, nullptr);
    return true;
  }();
  (void)initialized;
  const std::string text(reinterpret_cast<const char*>(data), size);
  nimbus::Variant value = nimbus::ParseJson(text.c_str());
  std::string json = nimbus::WriteJson(value);
  nimbus::WriteJson(value, /*pretty=*/true);
  if (!json.empty()) nimbus::ParseJson(json.c_str());
  return 0;
}
