// The recording's writer against the scenario parser: whatever the script
// side can decode from the host's bytes (with plugins' schemas loaded) is
// written as steps the way a recording writes it, in a schema's notation
// where the channel has one, parsed back and compared, strictly (the same kinds,
// doubles and floats to the bit, any NaN for a NaN, maps in order).
//
// Input: one byte n, n bytes of channel name (also used as a method name
// and an error code), then one encoded value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_schemas.h"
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
  const std::string raw_name(reinterpret_cast<const char*>(data + 1),
                             channel_size);
  std::string channel = raw_name;
  if (!script::IsWritableChannel(channel)) channel = "fallback";
  // Read with the channel's classes, as the script side reads a message.
  const script::SchemaSet& schemas = fuzz_schemas::Schemas();
  const script::DecodeResult decoded =
      script::Decode(data + 1 + channel_size, size - 1 - channel_size,
                     &schemas.ClassesFor(channel));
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
  reply.channel = channel;
  const std::string text = script::StepText(call, &schemas) +
                           script::StepText(message, &schemas) +
                           script::StepText(reply, &schemas) +
                           script::ExpectationText(expectation, &schemas,
                                                   channel);

  // The method steps, with the value in every place they hold one and the
  // channel's bytes as a method name (any text) and an error's code.
  script::Envelope success;
  success.value = decoded.value;
  script::Envelope error;
  error.kind = script::Envelope::Kind::kError;
  error.code = raw_name;
  error.message = script::Value::String(raw_name);
  error.value = decoded.value;
  script::Step listen;
  listen.type = script::Step::Type::kInvoke;
  listen.channel = channel;
  listen.method = "listen";
  listen.message = decoded.value;
  listen.expectation.type = script::Expectation::Type::kEnvelope;
  listen.expectation.envelope = script::ExactPattern(success);
  script::Step event;
  event.type = script::Step::Type::kExpectEvent;
  event.channel = channel;
  event.event = script::ExactPattern(error);
  event.within = message.within;
  script::Step invoke;
  invoke.type = script::Step::Type::kInvoke;
  invoke.channel = channel;
  invoke.method = raw_name;
  invoke.message = decoded.value;
  script::Step called;
  called.type = script::Step::Type::kExpectInvoke;
  called.channel = channel;
  called.method = raw_name;
  called.message = decoded.value;
  called.within = message.within;
  script::Step answer;
  answer.type = script::Step::Type::kAnswer;
  answer.answer = error;
  const std::string methods =
      script::StepText(listen, &schemas) +
      script::ExpectationText(listen.expectation, &schemas, channel) +
      script::StepText(event, &schemas) + script::StepText(invoke, &schemas) +
      script::StepText(called, &schemas) + script::StepText(answer, &schemas);
  const script::ParseResult parsed_methods =
      script::ParseScenario(methods, &schemas);
  if (!parsed_methods.ok || parsed_methods.scenario.steps.size() != 5) {
    __builtin_trap();
  }
  const auto& back = parsed_methods.scenario.steps;
  const auto same_envelope = [](const script::EnvelopePattern& a,
                                const script::Envelope& b) {
    return a.kind == b.kind && a.code == b.code && Same(a.message, b.message) &&
           Same(a.value, b.value);
  };
  if (back[0].method != "listen" || !Same(back[0].message, decoded.value) ||
      !same_envelope(back[0].expectation.envelope, success) ||
      back[1].channel != channel || !same_envelope(back[1].event, error) ||
      back[2].method != raw_name || !Same(back[2].message, decoded.value) ||
      back[3].method != raw_name || !Same(back[3].message, decoded.value) ||
      back[3].within != message.within || back[4].answers != 3 ||
      back[4].answer.code != raw_name ||
      !Same(back[4].answer.message, error.message) ||
      !Same(back[4].answer.value, decoded.value)) {
    __builtin_trap();
  }

  const script::ParseResult parsed = script::ParseScenario(text, &schemas);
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
