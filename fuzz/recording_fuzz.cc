// The recording's writer against the scenario parser: whatever the script
// side can decode from the host's bytes is written as steps the way a
// recording writes it, parsed back and compared, strictly (the same kinds,
// doubles and floats to the bit, any NaN for a NaN, maps in order).
//
// Input: one byte n, n bytes of channel name, then one encoded value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/engine/scenario.h"
#include "platform/engine/script_codec.h"
#include "platform/engine/script_value.h"

namespace script = engine_standin::script;

namespace {

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof(a)) == 0;  // -0.0 is not 0.0
}

bool Same(const script::Value& a, const script::Value& b) {
  if (a.kind != b.kind || a.tag != b.tag || a.integer != b.integer ||
      a.text != b.text || a.integers != b.integers ||
      a.reals.size() != b.reals.size() || a.items.size() != b.items.size() ||
      !SameDouble(a.real, b.real)) {
    return false;
  }
  for (std::size_t i = 0; i < a.reals.size(); ++i) {
    if (!SameDouble(a.reals[i], b.reals[i])) return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!Same(a.items[i], b.items[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t channel_size = data[0];
  if (size - 1 < channel_size) return 0;
  std::string channel(reinterpret_cast<const char*>(data + 1), channel_size);
  if (!script::IsWritableChannel(channel)) channel = "fallback";
  const script::DecodeResult decoded =
      script::Decode(data + 1 + channel_size, size - 1 - channel_size);
  if (!decoded.ok) return 0;

  // A call with its reply, a message taken and answered: every place a
  // recording writes a value or a channel.
  script::Step call;
  call.channel = channel;
  call.message = decoded.value;
  script::Step message;
  message.type = script::Step::Type::kExpectMessage;
  message.channel = channel;
  message.message = decoded.value;
  message.within = std::chrono::milliseconds(data[0]);
  script::Step reply;
  reply.type = script::Step::Type::kReply;
  reply.message = decoded.value;
  script::Expectation expectation;
  expectation.type = script::Expectation::Type::kReply;
  expectation.reply = decoded.value;
  const std::string text = script::StepText(call) + script::StepText(message) +
                           script::StepText(reply) +
                           script::ExpectationText(expectation);

  const script::ParseResult parsed = script::ParseScenario(text);
  if (!parsed.ok || parsed.scenario.steps.size() != 3) __builtin_trap();
  const script::Step& call_back = parsed.scenario.steps[0];
  const script::Step& message_back = parsed.scenario.steps[1];
  if (call_back.channel != channel || message_back.channel != channel ||
      message_back.within != message.within ||
      !Same(call_back.message, decoded.value) ||
      !Same(message_back.message, decoded.value) ||
      !Same(parsed.scenario.steps[2].message, decoded.value) ||
      call_back.expectation.type != script::Expectation::Type::kReply ||
      !Same(call_back.expectation.reply, decoded.value)) {
    __builtin_trap();
  }
  return 0;
}
