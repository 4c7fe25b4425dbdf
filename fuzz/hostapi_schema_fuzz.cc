// Feeds arbitrary text to the interface schema's parser and checker. A
// schema they accept must also be emitted, and must be compatible with
// itself; nothing may crash, and no input may take more than the parser's
// limits in memory or stack.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sdk/generator/compatibility.h"
#include "sdk/generator/emitter.h"
#include "sdk/generator/schema_check.h"
#include "sdk/generator/schema_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hostapi_gen::Schema schema;
  hostapi_gen::SchemaError error;
  if (!hostapi_gen::ParseSchema("fuzz.hostapi", text, &schema, &error) ||
      !hostapi_gen::CheckSchema(&schema, &error)) {
    if (error.position.line < 1 || error.position.column < 1 ||
        error.what.empty()) {
      std::fprintf(stderr, "an error without a position or a text\n");
      std::abort();
    }
    return 0;
  }
  const hostapi_gen::GeneratedFiles files = hostapi_gen::EmitCpp(
      schema, {"fuzz.hostapi", "fuzz/fuzz.h", ""});
  if (files.header.empty() || files.source.empty()) std::abort();
  if (!hostapi_gen::WireBreakingChanges(schema, schema).empty()) {
    std::fprintf(stderr, "a schema is not compatible with itself\n");
    std::abort();
  }
  return 0;
}
