// One full channel round trip through the engine stand-in: the script side
// delivers a request, the typed channel decodes it, the handler answers, the
// answer is encoded and sent through the response handle. The peer is the
// codec work alone (decode the request, encode the reply), so the ratio
// shows what the messenger, the channel and the stand-in add.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/messaging_bench_ratios.h"
#include "embedding/vireo_desktop_api.h"
#include "messaging/basic_message_channel.h"
#include "messaging/binary_messenger_impl.h"
#include "messaging/standard_message_codec.h"
#include "platform/engine/engine_control.h"

namespace {

using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;

constexpr char kChannel[] = "dev.vireo.bench.Api.call";

std::vector<std::uint8_t> RequestBytes() {
  EncodableList arguments;
  for (int i = 0; i < 14; ++i) arguments.push_back("arg-" + std::to_string(i));
  return *vireo::StandardMessageCodec::GetInstance().EncodeMessage(
      EncodableList{"initializeCore", std::move(arguments)});
}

// The handler's answer: a success envelope around a small map.
EncodableValue Answer(const EncodableValue& request) {
  const auto& call = request.Get<EncodableList>();
  return EncodableList{EncodableMap{
      {"name", call[0]},
      {"count", static_cast<std::int32_t>(call[1].Get<EncodableList>().size())},
  }};
}

void RoundTrip(benchmark::State& state) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef handle = VireoDesktopEngineGetMessenger(engine);
  {
    vireo::BinaryMessengerImpl messenger(handle);
    vireo::BasicMessageChannel<> channel(
        &messenger, kChannel, &vireo::StandardMessageCodec::GetInstance());
    channel.SetMessageHandler(
        [](const EncodableValue& request, const vireo::TypedMessageReply<>& reply) {
          reply(Answer(request));
        });
    const std::vector<std::uint8_t> request = RequestBytes();
    for (auto _ : state) {
      auto delivery = engine_standin::DeliverMessage(handle, kChannel, request);
      benchmark::DoNotOptimize(delivery->answered());
    }
    state.SetBytesProcessed(state.iterations() * request.size());
    VireoDesktopEngineDestroy(engine);
  }
}

void CodecOnly(benchmark::State& state) {
  const auto& codec = vireo::StandardMessageCodec::GetInstance();
  const std::vector<std::uint8_t> request = RequestBytes();
  for (auto _ : state) {
    auto decoded = codec.DecodeMessage(request.data(), request.size());
    auto reply = codec.EncodeMessage(Answer(*decoded));
    benchmark::DoNotOptimize(reply->data());
  }
  state.SetBytesProcessed(state.iterations() * request.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("RoundTrip/vireo", RoundTrip);
  benchmark::RegisterBenchmark("RoundTrip/codec_only", CodecOnly);
  return messaging_bench::RunWithRatios(
      argc, argv, {{"RoundTrip/vireo", "RoundTrip/codec_only"}});
}
