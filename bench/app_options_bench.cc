// Reading the configuration file: AppOptions::LoadFromJsonConfig parses the
// embedded schema anew on every call; the peer is a FlatBuffers Parser that
// parsed the same schema once and only parses the JSON. The ratio shows
// what the per-call schema parse costs. Also: App::GetUserAgent after the
// built-in libraries and a wrapper are registered.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "flatbuffers/idl.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_options.h"
#include "nimbus_app/config_schema_text.h"
#include "nimbus_app/library_registry.h"
#include "nimbus_app/log.h"

namespace {

// A realistic console file: two clients with OAuth entries, services and
// keys the schema does not declare.
constexpr char kTwoClientConfig[] = R"({
  "project_info": {
    "project_number": "123456789012",
    "nimbus_url": "https://demo-project.nimbusio.com",
    "project_id": "demo-project",
    "storage_bucket": "demo-project.storage.example.com"
  },
  "client": [
    {
      "client_info": {
        "mobile_app_id": "1:123456789012:mobile:0123456789abcdef",
        "mobile_client_info": {"package_name": "com.example.demo"}
      },
      "oauth_client": [
        {"client_id": "123-abc.apps.example.com", "client_type": 3}
      ],
      "api_key": [{"current_key": "demo-key-0123456789abcdefghijklmnopq"}],
      "services": {
        "messaging_service": {
          "linked_clients": [
            {"client_id": "123-def.apps.example.com", "client_type": 3}
          ]
        }
      }
    },
    {
      "client_info": {
        "mobile_app_id": "1:123456789012:mobile:fedcba9876543210",
        "mobile_client_info": {"package_name": "com.example.other"}
      },
      "oauth_client": [],
      "api_key": [{"current_key": "other-key-0123456789abcdefghijklmnop"}],
      "services": {
        "analytics_service": {
          "status": 2,
          "analytics_property": {"tracking_id": "TRK-12345678-1"}
        }
      }
    }
  ],
  "configuration_version": "1"
})";

void QuietLog(nimbus::LogLevel, const char*, void*) {}

void BM_LoadFromJsonConfig(benchmark::State& state) {
  nimbus::LogSetCallback(QuietLog, nullptr);
  for (auto _ : state) {
    nimbus::AppOptions options;
    benchmark::DoNotOptimize(
        nimbus::AppOptions::LoadFromJsonConfig(kTwoClientConfig, &options));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(sizeof(kTwoClientConfig) - 1));
  nimbus::LogSetCallback(nullptr, nullptr);
}
BENCHMARK(BM_LoadFromJsonConfig);

// Peer: the schema parsed once; each iteration only parses the JSON (the
// parser's builder is reset by ParseJson).
void BM_PeerParserPreparsedSchema(benchmark::State& state) {
  flatbuffers::IDLOptions options;
  options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(options);
  if (!parser.Parse(nimbus::kConfigSchemaText)) {
    state.SkipWithError("schema did not parse");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.ParseJson(kTwoClientConfig));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(sizeof(kTwoClientConfig) - 1));
}
BENCHMARK(BM_PeerParserPreparsedSchema);

void BM_GetUserAgent(benchmark::State& state) {
  nimbus::RegisterBuiltInLibraries();
  nimbus::App::RegisterLibrary("vireo-nimbus-core", "3.15.2", nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(nimbus::App::GetUserAgent());
  }
  nimbus::DeleteLibraryRegistry();
}
BENCHMARK(BM_GetUserAgent);

}  // namespace

BENCHMARK_MAIN();
