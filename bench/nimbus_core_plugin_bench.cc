// The Nimbus Core plugin's two busiest calls, bytes in to bytes out through
// the engine stand-in: initializeApp of an app that already exists, and
// initializeCore with 1, 10 and 100 apps. The peer of each is its physical
// floor, the plugin codec alone decoding the same request and encoding the
// same reply; both run in every iteration, interleaved, and "ratio" is the
// whole path's time / the codec's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/interleaved_timing.h"
#include "embedding/vireo_desktop_api.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_options.h"
#include "nimbus_app/app_registry.h"
#include "nimbus_app/log.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/nimbus_core_plugin_c_api.h"
#include "nimbus_core_plugin/options_mapping.h"
#include "platform/engine/engine_control.h"

namespace {

using nimbus_core_windows::CoreNimbusOptions;
using nimbus_core_windows::PluginCodec;
using vireo::CustomEncodableValue;
using vireo::EncodableList;
using vireo::EncodableValue;

constexpr char kPrefix[] = "dev.vireo.hostapi.nimbus_core_platform_interface.";

// Heartbeat files and configuration look-ups stay in a temporary folder.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "plugin_bench.XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    std::filesystem::current_path(root_);
  }
  ~Sandbox() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(),
                                  ignored);
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

// An engine with the plugin registered, and `app_count` apps.
class PluginFixture {
 public:
  explicit PluginFixture(int app_count) {
    nimbus::LogSetLevel(nimbus::kLogLevelAssert);  // "already created" errors
    engine_ = engine_standin::CreateEngine();
    NimbusCorePluginCApiRegisterWithRegistrar(
        VireoDesktopEngineGetPluginRegistrar(engine_, "NimbusCorePluginCApi"));
    for (int i = 0; i < app_count; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "app-%03d", i);
      nimbus::App::Create(Options(), name);
    }
  }
  ~PluginFixture() {
    VireoDesktopEngineDestroy(engine_);
    nimbus::DestroyAllApps();
  }

  static nimbus::AppOptions Options() {
    nimbus::AppOptions options;
    options.set_api_key("AIzaBenchKey-0123456789");
    options.set_app_id("1:123:desktop:bench");
    options.set_project_id("bench-project");
    options.set_messaging_sender_id("123");
    options.set_database_url("https://bench.example");
    return options;
  }

  // Delivers `request` on the channel `name`; false unless it is answered
  // with `reply_size` bytes.
  bool Deliver(const std::string& channel,
               const std::vector<std::uint8_t>& request,
               std::size_t reply_size) const {
    auto delivery = engine_standin::DeliverMessage(
        VireoDesktopEngineGetMessenger(engine_), channel, request);
    return delivery->answered() && delivery->response().size() == reply_size;
  }

 private:
  VireoDesktopEngineRef engine_;
};

// The codec work the path cannot avoid: decode the request, encode the
// reply.
void CodecFloor(const std::vector<std::uint8_t>& request,
                const EncodableValue& reply) {
  auto decoded = PluginCodec().DecodeMessage(request.data(), request.size());
  benchmark::DoNotOptimize(decoded);
  auto encoded = PluginCodec().EncodeMessage(reply);
  benchmark::DoNotOptimize(encoded->data());
}

void BM_InitializeExistingApp(benchmark::State& state) {
  Sandbox sandbox;
  PluginFixture fixture(1);
  const CoreNimbusOptions options =
      nimbus_core_windows::DescribeOptions(PluginFixture::Options());
  const std::vector<std::uint8_t> request = *PluginCodec().EncodeMessage(
      EncodableList{EncodableValue("app-000"),
                    EncodableValue(CustomEncodableValue(options))});
  const EncodableValue reply = EncodableList{
      EncodableValue(CustomEncodableValue(nimbus_core_windows::DescribeApp(
          *nimbus::App::GetInstance("app-000"))))};
  const std::size_t reply_size = PluginCodec().EncodeMessage(reply)->size();
  const std::string channel =
      std::string(kPrefix) + "NimbusCoreHostApi.initializeApp";
  bench_support::RunInterleaved(
      state, static_cast<std::int64_t>(request.size() + reply_size),
      "initializeApp not answered as expected",
      [&] { return fixture.Deliver(channel, request, reply_size); },
      [&] { CodecFloor(request, reply); });
}

void BM_InitializeCore(benchmark::State& state) {
  Sandbox sandbox;
  PluginFixture fixture(static_cast<int>(state.range(0)));
  const std::vector<std::uint8_t> request =
      *PluginCodec().EncodeMessage(EncodableValue());
  EncodableList apps;
  for (nimbus::App* app : nimbus::App::GetApps()) {
    apps.emplace_back(
        CustomEncodableValue(nimbus_core_windows::DescribeApp(*app)));
  }
  const EncodableValue reply = EncodableList{EncodableValue(std::move(apps))};
  const std::size_t reply_size = PluginCodec().EncodeMessage(reply)->size();
  const std::string channel =
      std::string(kPrefix) + "NimbusCoreHostApi.initializeCore";
  bench_support::RunInterleaved(
      state, static_cast<std::int64_t>(request.size() + reply_size),
      "initializeCore not answered as expected",
      [&] { return fixture.Deliver(channel, request, reply_size); },
      [&] { CodecFloor(request, reply); });
}

BENCHMARK(BM_InitializeExistingApp);
BENCHMARK(BM_InitializeCore)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
