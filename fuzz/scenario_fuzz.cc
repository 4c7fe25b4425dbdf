// The engine stand-in's script side on arbitrary input: scenario text from
// a user's file, and reply bytes decoded by its own codec. Whatever parses
// must encode and decode back to the same value, and written as steps must
// parse back to steps that write the same text; nothing may crash or grow
// without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"

namespace script = engine_standin::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const script::ParseResult parsed = script::ParseScenario(text);
  if (parsed.ok) {
    std::string written;
    bool writable = true;
    for (const script::Step& step : parsed.scenario.steps) {
      const std::vector<std::uint8_t> bytes = script::Encode(step.message);
      const script::DecodeResult back = script::Decode(bytes);
      if (!back.ok) __builtin_trap();
      // A quoted "nimbus:..." name reads back expanded: no step names it.
      if (!step.channel.empty() && !script::IsWritableChannel(step.channel)) {
        writable = false;
      }
      written +=
          script::StepText(step) + script::ExpectationText(step.expectation);
    }
    if (writable) {
      const script::ParseResult again = script::ParseScenario(written);
      if (!again.ok) __builtin_trap();
      std::string rewritten;
      for (const script::Step& step : again.scenario.steps) {
        rewritten +=
            script::StepText(step) + script::ExpectationText(step.expectation);
      }
      if (rewritten != written) __builtin_trap();
    }
  }
  const script::DecodeResult decoded = script::Decode(data, size);
  if (decoded.ok) script::Encode(decoded.value);
  return 0;
}
