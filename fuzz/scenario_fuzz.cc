// The engine stand-in's script side on arbitrary input: scenario text from
// a user's file, with plugins' schemas loaded (so that their notation is
// read too), and reply bytes decoded by its own codec. Whatever parses
// must encode and decode back to the same value on its channel, and
// written as steps must parse back to steps that write the same text;
// nothing may crash or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_schemas.h"
#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"

namespace script = engine_standin::script;

namespace {

// Whether every class `value` holds is one the channel's codes read.
bool ReadableOn(const script::ClassTable& classes, const script::Value& value) {
  if (value.kind == script::Kind::kTagged &&
      classes[value.tag] != value.schema_class.get()) {
    return false;
  }
  for (const script::Value& item : value.items) {
    if (!ReadableOn(classes, item)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const script::SchemaSet& schemas = fuzz_schemas::Schemas();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const script::ParseResult parsed = script::ParseScenario(text, &schemas);
  if (parsed.ok) {
    std::string written;
    bool writable = true;
    for (const script::Step& step : parsed.scenario.steps) {
      const std::vector<std::uint8_t> bytes = script::Encode(step.message);
      // A class written by name on a channel of no schema is sent as it
      // is, though its code may mean something else there.
      const script::ClassTable& classes = schemas.ClassesFor(step.channel);
      const script::DecodeResult back = script::Decode(bytes, &classes);
      if (!back.ok && ReadableOn(classes, step.message)) __builtin_trap();
      // A quoted "nimbus:..." name reads back expanded: no step names it.
      if (!step.channel.empty() && !script::IsWritableChannel(step.channel)) {
        writable = false;
      }
      written += script::StepText(step, &schemas) +
                 script::ExpectationText(step.expectation, &schemas,
                                         step.channel);
    }
    if (writable) {
      const script::ParseResult again = script::ParseScenario(written, &schemas);
      if (!again.ok) __builtin_trap();
      std::string rewritten;
      for (const script::Step& step : again.scenario.steps) {
        rewritten += script::StepText(step, &schemas) +
                     script::ExpectationText(step.expectation, &schemas,
                                             step.channel);
      }
      if (rewritten != written) __builtin_trap();
    }
  }
  const script::DecodeResult decoded =
      script::Decode(data, size, &schemas.ClassesFor(""));
  if (decoded.ok) script::Encode(decoded.value);
  return 0;
}
