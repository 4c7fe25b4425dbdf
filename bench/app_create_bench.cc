// App::Create followed by deleting the app: once with options that are
// complete (no file is read) and once completed from the default
// configuration file. Every creation starts the app's heartbeat worker
// thread and touches its heartbeat file, and every deletion joins that
// thread; the peer starts and joins one bare std::thread, the floor under
// either figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "nimbus_app/app.h"
#include "nimbus_app/app_options.h"
#include "nimbus_app/log.h"

namespace {

// A private data folder and working directory (where the default
// configuration file is looked for) for one benchmark.
class BenchSandbox {
 public:
  BenchSandbox() {
    previous_cwd_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "app_bench.XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    std::filesystem::current_path(root_);
  }
  ~BenchSandbox() {
    std::filesystem::current_path(previous_cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_cwd_;
};

constexpr char kConfigJson[] = R"({
  "project_info": {"project_number": "123456789012",
                   "project_id": "demo-project",
                   "storage_bucket": "demo-project.appspot.com"},
  "client": [{
    "client_info": {"mobile_app_id": "1:123456789012:desktop:0123456789",
                    "mobile_client_info": {"package_name": "com.example"}},
    "api_key": [{"current_key": "AIzaSyDemoKey0123456789abcdefghijklmno"}]
  }]
})";

void QuietLog(nimbus::LogLevel, const char*, void*) {}

void RunCreateDelete(benchmark::State& state,
                     const nimbus::AppOptions& options) {
  nimbus::LogSetCallback(QuietLog, nullptr);
  for (auto _ : state) {
    nimbus::App* app = nimbus::App::Create(options, "bench-app");
    if (app == nullptr) {
      state.SkipWithError("App::Create failed");
      break;
    }
    delete app;
  }
  nimbus::LogSetCallback(nullptr, nullptr);
}

void BM_AppCreateDeleteCompleteOptions(benchmark::State& state) {
  BenchSandbox sandbox;
  nimbus::AppOptions options;
  options.set_app_id("1:123456789012:desktop:0123456789");
  options.set_api_key("AIzaSyDemoKey0123456789abcdefghijklmno");
  options.set_project_id("demo-project");
  options.set_package_name("com.example");
  RunCreateDelete(state, options);
}
BENCHMARK(BM_AppCreateDeleteCompleteOptions)->UseRealTime();

void BM_AppCreateDeleteFromConfigFile(benchmark::State& state) {
  BenchSandbox sandbox;
  std::ofstream(sandbox.root() / "nimbus-services-desktop.json")
      << kConfigJson;
  RunCreateDelete(state, nimbus::AppOptions());
}
BENCHMARK(BM_AppCreateDeleteFromConfigFile)->UseRealTime();

void BM_PeerThreadStartJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread thread([] {});
    thread.join();
  }
}
BENCHMARK(BM_PeerThreadStartJoin)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
