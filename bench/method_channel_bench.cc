// A method call's round trip beside the basic message channel's round trip
// of the same value, in the same run:
//
//   Codec/method    encode the call (name and arguments), decode it, answer
//                   with a success envelope, decode the envelope into a
//                   result
//   Codec/message   encode the value, decode it, encode the reply, decode
//                   the reply
//   Channel/...     the same through the channels, the messenger and the
//                   engine stand-in: the script side's message delivered to
//                   a MethodChannel (or a BasicMessageChannel) whose handler
//                   answers, and the answer decoded
//   Channel/invoke  the other way: the host's InvokeMethod with a result,
//                   the call taken and decoded by the script side, answered
//                   with a success envelope through the engine stand-in and
//                   decoded into the result (its pending reply kept until
//                   then); its peer is Codec/method, the same codec work
//
// The arguments are the same value as the message, and the result the same
// value as the reply. Interleaved/... runs both codec round trips in each
// iteration and reports their ratio as the counter "ratio", the steadier
// figure on a busy machine. Run with --benchmark_repetitions=N for ratios
// of medians.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/interleaved_timing.h"
#include "bench/messaging_bench_ratios.h"
#include "embedding/vireo_desktop_api.h"
#include "messaging/basic_message_channel.h"
#include "messaging/binary_messenger_impl.h"
#include "messaging/method_channel.h"
#include "messaging/method_result_functions.h"
#include "messaging/standard_message_codec.h"
#include "messaging/standard_method_codec.h"
#include "platform/engine/engine_control.h"

namespace {

using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;

constexpr char kChannel[] = "dev.vireo.bench.Window";
constexpr char kMethod[] = "setTitle";

const vireo::StandardMethodCodec& MethodCodec() {
  return vireo::StandardMethodCodec::GetInstance();
}
const vireo::StandardMessageCodec& MessageCodec() {
  return vireo::StandardMessageCodec::GetInstance();
}

// What a window plugin is asked: a title, flags, a size and a scale.
EncodableValue Arguments() {
  return EncodableMap{
      {"title", "Tavrin - reports for the third quarter"},
      {"flags", EncodableMap{{1, true}, {2, false}, {3, true}}},
      {"size", EncodableList{1280, 720}},
      {"dpr", 1.25},
  };
}

EncodableValue Answer() {
  return EncodableMap{{"title", "Tavrin"}, {"changed", true}};
}

// A result that takes the answer and keeps nothing, as a caller that only
// looks at it would.
class Sink : public vireo::MethodResult<> {
 protected:
  void SuccessInternal(const EncodableValue* result) override {
    benchmark::DoNotOptimize(result);
  }
  void ErrorInternal(const std::string&, const std::string&,
                     const EncodableValue* details) override {
    benchmark::DoNotOptimize(details);
  }
  void NotImplementedInternal() override {}
};

// The call is made once, as the message's value is: both round trips start
// from what the caller holds.
bool MethodRoundTrip(const vireo::MethodCall<>& call,
                     const EncodableValue& answer) {
  const auto encoded = MethodCodec().EncodeMethodCall(call);
  const auto decoded =
      MethodCodec().DecodeMethodCall(encoded->data(), encoded->size());
  if (decoded == nullptr) return false;
  const auto envelope = MethodCodec().EncodeSuccessEnvelope(&answer);
  Sink result;
  return MethodCodec().DecodeAndProcessResponseEnvelope(
      envelope->data(), envelope->size(), &result);
}

vireo::MethodCall<> Call() {
  return vireo::MethodCall<>(kMethod,
                             std::make_unique<EncodableValue>(Arguments()));
}

bool MessageRoundTrip(const EncodableValue& message,
                      const EncodableValue& answer) {
  const auto encoded = MessageCodec().EncodeMessage(message);
  const auto decoded =
      MessageCodec().DecodeMessage(encoded->data(), encoded->size());
  if (decoded == nullptr) return false;
  const auto reply = MessageCodec().EncodeMessage(answer);
  const auto reply_decoded =
      MessageCodec().DecodeMessage(reply->data(), reply->size());
  benchmark::DoNotOptimize(reply_decoded.get());
  return reply_decoded != nullptr;
}

void CodecMethod(benchmark::State& state) {
  const vireo::MethodCall<> call = Call();
  const EncodableValue answer = Answer();
  for (auto _ : state) {
    if (!MethodRoundTrip(call, answer)) state.SkipWithError("decoding");
  }
}

void CodecMessage(benchmark::State& state) {
  const EncodableValue message = Arguments();
  const EncodableValue answer = Answer();
  for (auto _ : state) {
    if (!MessageRoundTrip(message, answer)) state.SkipWithError("decoding");
  }
}

void Interleaved(benchmark::State& state) {
  const vireo::MethodCall<> call = Call();
  const EncodableValue value = Arguments();
  const EncodableValue answer = Answer();
  const auto size =
      static_cast<std::int64_t>(MessageCodec().EncodeMessage(value)->size());
  bench_support::RunInterleaved(
      state, size, "decoding", [&] { return MethodRoundTrip(call, answer); },
      [&] { MessageRoundTrip(value, answer); });
}

// The script side's part, and the engine: the message goes to the channel's
// handler, which answers during the delivery.
void ChannelMethod(benchmark::State& state) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef handle = VireoDesktopEngineGetMessenger(engine);
  {
    vireo::BinaryMessengerImpl messenger(handle);
    const EncodableValue answer = Answer();
    vireo::MethodChannel<>(&messenger, kChannel, &MethodCodec())
        .SetMethodCallHandler(
            [&answer](const vireo::MethodCall<>& call,
                      std::unique_ptr<vireo::MethodResult<>> result) {
              benchmark::DoNotOptimize(call.arguments());
              result->Success(answer);
            });
    const vireo::MethodCall<> call = Call();
    for (auto _ : state) {
      const auto encoded = MethodCodec().EncodeMethodCall(call);
      const auto delivery =
          engine_standin::DeliverMessage(handle, kChannel, *encoded);
      const std::vector<std::uint8_t> reply = delivery->response();
      Sink result;
      if (!MethodCodec().DecodeAndProcessResponseEnvelope(
              reply.data(), reply.size(), &result)) {
        state.SkipWithError("decoding");
      }
    }
    VireoDesktopEngineDestroy(engine);
  }
}

void ChannelMessage(benchmark::State& state) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef handle = VireoDesktopEngineGetMessenger(engine);
  {
    vireo::BinaryMessengerImpl messenger(handle);
    const EncodableValue answer = Answer();
    vireo::BasicMessageChannel<>(&messenger, kChannel, &MessageCodec())
        .SetMessageHandler([&answer](const EncodableValue& message,
                                     const vireo::TypedMessageReply<>& reply) {
          benchmark::DoNotOptimize(&message);
          reply(answer);
        });
    const EncodableValue message = Arguments();
    for (auto _ : state) {
      const auto encoded = MessageCodec().EncodeMessage(message);
      const auto delivery =
          engine_standin::DeliverMessage(handle, kChannel, *encoded);
      const std::vector<std::uint8_t> reply = delivery->response();
      const auto decoded =
          MessageCodec().DecodeMessage(reply.data(), reply.size());
      benchmark::DoNotOptimize(decoded.get());
    }
    VireoDesktopEngineDestroy(engine);
  }
}

// The host calls the script side: the call is sent with a reply, which
// waits among the messenger's pending replies until the stand-in's script
// side answers it.
void ChannelInvoke(benchmark::State& state) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef handle = VireoDesktopEngineGetMessenger(engine);
  {
    vireo::BinaryMessengerImpl messenger(handle);
    const vireo::MethodChannel<> channel(&messenger, kChannel, &MethodCodec());
    const EncodableValue answer = Answer();
    const EncodableValue arguments = Arguments();
    for (auto _ : state) {
      channel.InvokeMethod(kMethod,
                           std::make_unique<EncodableValue>(arguments),
                           std::make_unique<Sink>());
      for (const auto& sent : engine_standin::TakeSentMessages(handle)) {
        const auto call = MethodCodec().DecodeMethodCall(sent.bytes.data(),
                                                         sent.bytes.size());
        if (call == nullptr) state.SkipWithError("decoding");
        const auto envelope = MethodCodec().EncodeSuccessEnvelope(&answer);
        engine_standin::AnswerSentMessage(handle, sent.id, envelope->data(),
                                          envelope->size());
      }
    }
    VireoDesktopEngineDestroy(engine);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Codec/method", CodecMethod);
  benchmark::RegisterBenchmark("Codec/message", CodecMessage);
  benchmark::RegisterBenchmark("Interleaved/method_vs_message", Interleaved);
  benchmark::RegisterBenchmark("Channel/method", ChannelMethod);
  benchmark::RegisterBenchmark("Channel/message", ChannelMessage);
  benchmark::RegisterBenchmark("Channel/invoke", ChannelInvoke);
  return messaging_bench::RunWithRatios(
      argc, argv,
      {{"Codec/method", "Codec/message"},
       {"Channel/method", "Channel/message"},
       {"Channel/invoke", "Codec/method"}});
}
