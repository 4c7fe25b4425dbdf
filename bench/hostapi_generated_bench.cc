// The Nimbus Core interface generated from its schema beside the
// hand-written code it replaced (bench/hostapi_generated_bench_peer/, in the
// namespace handwritten_nimbus): encoding and decoding a
// CoreInitializeResponse with every options field set, and one
// initializeApp call through SetUp's handler, bytes in to bytes out. Each
// pair runs the same work; the ratio printed at the end is generated /
// hand-written, and the goal is at most 1.05.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/hostapi_generated_bench_peer/host_api_codec_serializer.h"
#include "bench/hostapi_generated_bench_peer/messages.h"
#include "bench/hostapi_generated_bench_peer/nimbus_core_host_api.h"
#include "bench/messaging_bench_ratios.h"
#include "messaging/binary_messenger.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/messages.h"
#include "nimbus_core_plugin/nimbus_core_host_api.h"

namespace {

using vireo::CustomEncodableValue;
using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;
using Bytes = std::vector<std::uint8_t>;

// The same options in either namespace.
template <typename Options>
Options FullOptions() {
  // Every one of the ten nullable fields is set, so each of the 14 list positions carries a string
  // and none is null. Both namespaces' option classes must accept this constructor and these
  // setters for the template to compile.
  Options options("api-key-0123456789", "1:1234:desktop:abcdef", "1234",
                  "project-id");
  options.set_unmapped_4("auth.example.test");
  options.set_database_url("https://db.example.test");
  options.set_storage_bucket("bucket.example.test");
  options.set_unmapped_7("g-1234");
  options.set_tracking_id("UA-1234");
  options.set_unmapped_9("dep");
  options.set_unmapped_10("client");
  options.set_unmapped_11("ios-bundle");
  options.set_unmapped_12("android-client");
  options.set_unmapped_13("app-group");
  return options;
}

template <typename Options, typename Response>
EncodableValue FullResponse() {
  // The extra map holds one entry, and the flag set below makes position 2 a bool rather than
  // null, so all four positions carry data.
  Response response("app-name", FullOptions<Options>(),
                    EncodableMap{{"k", EncodableValue(1)}});
  response.set_optional_flag(true);
  // Wrapping the response as a custom value is what makes the codec's serializer write it as a
  // message class instead of refusing or passing it through.
  return CustomEncodableValue(response);
}

template <typename Options, typename Response>
void Encode(benchmark::State& state,
            const vireo::StandardMessageCodec& codec) {
  // The value is built once, outside the timed loop, so only the encoding is measured.
  const EncodableValue value = FullResponse<Options, Response>();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh buffer is encoded each iteration. Its size is added to the total, and DoNotOptimize
    // on its data keeps the encoding from being dropped as unused.
    const auto encoded = codec.EncodeMessage(value);
    bytes += encoded->size();
    benchmark::DoNotOptimize(encoded->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

template <typename Options, typename Response>
void Decode(benchmark::State& state,
            const vireo::StandardMessageCodec& codec) {
  // The bytes are encoded once before timing, and every iteration decodes this same buffer.
  const Bytes encoded = *codec.EncodeMessage(FullResponse<Options, Response>());
  for (auto _ : state) {
    const auto decoded = codec.DecodeMessage(encoded.data(), encoded.size());
    benchmark::DoNotOptimize(decoded.get());
  }
  // Every iteration reads the whole buffer, so the total is iterations times its size. For
  // example, 1000 iterations of a 300-byte message count as 300,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(encoded.size()));
}

// Keeps the one handler SetUp gives a channel, to call it directly.
class HandlerMessenger : public vireo::BinaryMessenger {
 public:
  // Send is empty because answers go straight to the BinaryReply handed to the handler, never
  // through the messenger.
  void Send(const std::string&, const std::uint8_t*, std::size_t,
            vireo::BinaryReply) const override {}
  void SetMessageHandler(const std::string& channel,
                         vireo::BinaryMessageHandler handler) override {
    // Assignment into the map means a second registration for the same channel replaces the first.
    handlers_[channel] = std::move(handler);
  }
  const vireo::BinaryMessageHandler& Handler(const std::string& channel) {
    // at throws std::out_of_range when no handler was registered under that name, so a mismatched
    // channel name stops Call before any timing.
    return handlers_.at(channel);
  }

 private:
  std::map<std::string, vireo::BinaryMessageHandler> handlers_;
};

// Answers each call at once; initializeApp with a response made from the
// request.
template <typename Api, typename Options, typename Response, typename ErrorOrT,
          typename ErrorOrList, typename ErrorOrOptions>
class Implementation : public Api {
 public:
  // The result is called before returning, with a response copied from the request and an empty
  // extra map, so each handler call can answer within that call.
  void InitializeApp(const std::string& app_name, const Options& request,
                     std::function<void(ErrorOrT reply)> result) override {
    result(Response(app_name, request, EncodableMap{}));
  }
  // The initializeApp benchmark never reaches this; it answers with an empty list.
  void InitializeCore(std::function<void(ErrorOrList reply)> result) override {
    result(EncodableList{});
  }
  // The initializeApp benchmark never reaches this either; it answers with the full options.
  void OptionsFromResource(
      std::function<void(ErrorOrOptions reply)> result) override {
    result(FullOptions<Options>());
  }
};

template <typename Api, typename Options, typename Response, typename ErrorOrT,
          typename ErrorOrList, typename ErrorOrOptions>
void Call(benchmark::State& state, const vireo::StandardMessageCodec& codec) {
  // SetUp receives the addresses of these locals, so both must outlive every handler call below,
  // which they do until Call returns.
  HandlerMessenger messenger;
  Implementation<Api, Options, Response, ErrorOrT, ErrorOrList, ErrorOrOptions>
      implementation;
  Api::SetUp(&messenger, &implementation);
  // The handler is a reference into the map. No registration follows, so it stays valid through
  // the loop.
  const auto& handler = messenger.Handler(
      "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusCoreHostApi."
      "initializeApp");
  // The request is the argument list encoded once: position 0 the app name, position 1 the options
  // as a custom value.
  const Bytes request = *codec.EncodeMessage(EncodableList{
      EncodableValue("app-name"),
      EncodableValue(CustomEncodableValue(FullOptions<Options>()))});
  std::size_t answered = 0;
  // The reply captures the counter by reference and only adds up the size of every answer it
  // receives.
  const vireo::BinaryReply reply = [&answered](const std::uint8_t*,
                                               std::size_t size) {
    answered += size;
  };
  for (auto _ : state) {
    // The stored handler is called directly with the same request bytes each iteration, so no
    // messenger dispatch is timed.
    handler(request.data(), request.size(), reply);
  }
  // DoNotOptimize keeps the sum of answer sizes, and with it the reply work, from being discarded.
  benchmark::DoNotOptimize(answered);
  // Request bytes are counted per iteration, and answer bytes as actually received. For example,
  // 1000 iterations with a 200-byte request and one 150-byte answer each give 200,000 + 150,000 =
  // 350,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(request.size()) +
                          static_cast<std::int64_t>(answered));
}

namespace generated = nimbus_core_windows;
namespace handwritten = handwritten_nimbus;

// Each pair passes its namespace's types and codec to one shared template, so the two sides of a
// pair run the same steps.
void BM_EncodeResponse_Generated(benchmark::State& state) {
  Encode<generated::CoreNimbusOptions, generated::CoreInitializeResponse>(
      state, generated::PluginCodec());
}
void BM_EncodeResponse_HandWritten(benchmark::State& state) {
  Encode<handwritten::CoreNimbusOptions, handwritten::CoreInitializeResponse>(
      state, handwritten::PluginCodec());
}
void BM_DecodeResponse_Generated(benchmark::State& state) {
  Decode<generated::CoreNimbusOptions, generated::CoreInitializeResponse>(
      state, generated::PluginCodec());
}
void BM_DecodeResponse_HandWritten(benchmark::State& state) {
  Decode<handwritten::CoreNimbusOptions, handwritten::CoreInitializeResponse>(
      state, handwritten::PluginCodec());
}
void BM_InitializeAppCall_Generated(benchmark::State& state) {
  Call<generated::NimbusCoreHostApi, generated::CoreNimbusOptions,
       generated::CoreInitializeResponse,
       generated::ErrorOr<generated::CoreInitializeResponse>,
       generated::ErrorOr<EncodableList>,
       generated::ErrorOr<generated::CoreNimbusOptions>>(
      state, generated::PluginCodec());
}
void BM_InitializeAppCall_HandWritten(benchmark::State& state) {
  Call<handwritten::NimbusCoreHostApi, handwritten::CoreNimbusOptions,
       handwritten::CoreInitializeResponse,
       handwritten::ErrorOr<handwritten::CoreInitializeResponse>,
       handwritten::ErrorOr<EncodableList>,
       handwritten::ErrorOr<handwritten::CoreNimbusOptions>>(
      state, handwritten::PluginCodec());
}

// The names registered here are the strings main pairs up, so renaming a function means renaming
// its entry below.
BENCHMARK(BM_EncodeResponse_Generated);
BENCHMARK(BM_EncodeResponse_HandWritten);
BENCHMARK(BM_DecodeResponse_Generated);
BENCHMARK(BM_DecodeResponse_HandWritten);
BENCHMARK(BM_InitializeAppCall_Generated);
BENCHMARK(BM_InitializeAppCall_HandWritten);

}  // namespace

int main(int argc, char** argv) {
  // In each pair the generated name comes first and the hand-written one second, matching the
  // order of the printed ratio.
  return messaging_bench::RunWithRatios(
      argc, argv,
      {{"BM_EncodeResponse_Generated", "BM_EncodeResponse_HandWritten"},
       {"BM_DecodeResponse_Generated", "BM_DecodeResponse_HandWritten"},
       {"BM_InitializeAppCall_Generated", "BM_InitializeAppCall_HandWritten"}});
}
