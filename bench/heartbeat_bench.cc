// The heartbeat as its callers see it.
//
// RecordHeartbeat only queues the file work: its peer is the synchronous
// read and rewrite of the heartbeat file that a caller would otherwise wait
// for. The store's write of a full record (3 user agents of 30 dates) runs
// beside the same write without its two flushes to the disk (the new file's
// before the move, the folder's after it), which is what the flushes cost;
// run it with TMPDIR on a real disk, since a file system in memory flushes
// nothing. TakeAllHeartbeats with 3 user agents of 30 dates each is measured
// whole (file read, rewrite, JSON, gzip, Base64 and the hand-over between
// threads). The payload steps alone (Variant tree -> JSON -> gzip ->
// URL-safe Base64) run beside a peer that writes the same JSON with
// RapidJSON, gzips it with zlib's own gzip framing and encodes it with
// OpenSSL, then turns the result URL-safe.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"
#include "heartbeat/heartbeat_file_store.h"
#include "heartbeat/tests/forwarding_file_system.h"
#include "nimbus_app/app.h"
#include "nimbus_app/log.h"

namespace {

using nimbus::heartbeat::DateProvider;
using nimbus::heartbeat::HeartbeatController;
using nimbus::heartbeat::HeartbeatFileStore;
using nimbus::heartbeat::StoredHeartbeats;

// A private per-user data folder for the whole run.
class BenchDataHome {
 public:
  BenchDataHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "heartbeat_bench.XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~BenchDataHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

// A new day on every call of Next, so the once-per-day rules never hold a
// measured call back.
class SteppingDateProvider : public DateProvider {
 public:
  std::string Today() const override {
    // 28-day months keep every date valid-looking and in text order.
    int day = day_.load();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", 2000 + day / 336,
                  1 + day / 28 % 12, 1 + day % 28);
    return text;
  }
  void Next() { ++day_; }

 private:
  std::atomic<int> day_{0};
};

std::atomic<std::time_t> bench_now{1000000};
std::time_t BenchNow() { return bench_now.load(); }

StoredHeartbeats ThreeAgentsThirtyDates() {
  StoredHeartbeats stored;
  stored.last_date = "2024-01-30";
  for (const char* agent :
       {"nimbus-cpp/12.7.0 nimbus-cpp-arch/x86_64 nimbus-cpp-os/windows",
        "nimbus-unity/11.0.0 nimbus-cpp/12.6.0",
        "vireo-nimbus-core/3.15.2 nimbus-cpp/12.7.0"}) {
    std::vector<std::string>& dates = stored.dates_by_agent[agent];
    for (int day = 1; day <= 30; ++day) {
      char date[32];
      std::snprintf(date, sizeof(date), "2024-01-%02d", day);
      dates.push_back(date);
    }
  }
  return stored;
}

void QuietLog(nimbus::LogLevel, const char*, void*) {}

void BM_RecordHeartbeat(benchmark::State& state) {
  BenchDataHome home;
  nimbus::App::RegisterLibrary("bench-sdk", "1.0", nullptr);
  SteppingDateProvider dates;
  HeartbeatController controller("bench.record", nimbus::SystemLogger::Get(),
                                 dates, &BenchNow);
  for (auto _ : state) {
    controller.RecordHeartbeat();
  }
  controller.WaitForPendingTasks(60000);
}
BENCHMARK(BM_RecordHeartbeat);

// Peer: what the caller would wait for if the file work ran on its thread.
void BM_PeerSynchronousHeartbeatFile(benchmark::State& state) {
  BenchDataHome home;
  HeartbeatFileStore store("bench.sync", nimbus::SystemLogger::Get());
  StoredHeartbeats stored;
  int day = 0;
  for (auto _ : state) {
    store.Read(&stored);
    char date[32];
    std::snprintf(date, sizeof(date), "%04d-01-01", 2000 + (++day % 8000));
    stored.last_date = date;
    std::vector<std::string>& list = stored.dates_by_agent["bench-sdk/1.0"];
    list.push_back(date);
    if (list.size() > 30) list.erase(list.begin());
    store.Write(stored);
  }
}
BENCHMARK(BM_PeerSynchronousHeartbeatFile);

// The write as the store makes it: data flushed before the move, the folder
// after it.
void WriteFullRecord(benchmark::State& state,
                     const nimbus::heartbeat::FileSystem& files) {
  BenchDataHome home;
  HeartbeatFileStore store("bench.write", nimbus::SystemLogger::Get(), files);
  const StoredHeartbeats stored = ThreeAgentsThirtyDates();
  for (auto _ : state) {
    if (!store.Write(stored)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(
      state.iterations() *
      static_cast<int64_t>(HeartbeatFileStore::Serialize(stored).size()));
}

void BM_HeartbeatFileWrite(benchmark::State& state) {
  WriteFullRecord(state, nimbus::heartbeat::DefaultFileSystem());
}
BENCHMARK(BM_HeartbeatFileWrite)->UseRealTime();

// Peer: the same write with both flushes left out.
class UnflushedFileSystem
    : public nimbus::heartbeat::testing::ForwardingFileSystem {
 public:
  std::unique_ptr<nimbus::heartbeat::WritableFile> CreateNewFile(
      const std::filesystem::path& path) const override {
    auto file = ForwardingFileSystem::CreateNewFile(path);
    if (!file) return nullptr;
    return std::make_unique<UnflushedFile>(std::move(file));
  }
  bool SyncDirectory(const std::filesystem::path&) const override {
    return true;
  }

 private:
  class UnflushedFile : public nimbus::heartbeat::WritableFile {
   public:
    explicit UnflushedFile(std::unique_ptr<WritableFile> file)
        : file_(std::move(file)) {}
    bool Append(const unsigned char* data, std::size_t size) override {
      return file_->Append(data, size);
    }
    bool Sync() override { return true; }
    bool Close() override { return file_->Close(); }

   private:
    const std::unique_ptr<WritableFile> file_;
  };
};

void BM_PeerHeartbeatFileWriteUnflushed(benchmark::State& state) {
  const UnflushedFileSystem unflushed;
  WriteFullRecord(state, unflushed);
}
BENCHMARK(BM_PeerHeartbeatFileWriteUnflushed)->UseRealTime();

void BM_TakeAllHeartbeats(benchmark::State& state) {
  BenchDataHome home;
  nimbus::LogSetCallback(QuietLog, nullptr);
  SteppingDateProvider dates;
  HeartbeatController controller("bench.take", nimbus::SystemLogger::Get(),
                                 dates, &BenchNow);
  HeartbeatFileStore store("bench.take", nimbus::SystemLogger::Get());
  const StoredHeartbeats stored = ThreeAgentsThirtyDates();
  size_t payload_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store.Write(stored);
    dates.Next();
    bench_now += 31;
    state.ResumeTiming();
    std::string payload = controller.TakeAllHeartbeats();
    if (payload.empty()) {
      state.SkipWithError("no payload");
      break;
    }
    payload_size = payload.size();
  }
  state.counters["payload_chars"] = static_cast<double>(payload_size);
  nimbus::LogSetCallback(nullptr, nullptr);
}
BENCHMARK(BM_TakeAllHeartbeats)->UseRealTime();

void BM_PayloadBuildAndEncode(benchmark::State& state) {
  const StoredHeartbeats stored = ThreeAgentsThirtyDates();
  size_t json_size = HeartbeatController::BuildHeartbeatPayload(stored).size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(HeartbeatController::GzipAndEncode(
        HeartbeatController::BuildHeartbeatPayload(stored)));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(json_size));
}
BENCHMARK(BM_PayloadBuildAndEncode);

// Peer: RapidJSON + zlib gzip (window bits 31) + OpenSSL Base64.
std::string PeerPayload(const StoredHeartbeats& stored) {
  rapidjson::StringBuffer json;
  rapidjson::Writer<rapidjson::StringBuffer> writer(json);
  writer.StartObject();
  writer.Key("heartbeats");
  writer.StartArray();
  for (const auto& [agent, dates] : stored.dates_by_agent) {
    writer.StartObject();
    writer.Key("agent");
    writer.String(agent.c_str(), static_cast<rapidjson::SizeType>(agent.size()));
    writer.Key("dates");
    writer.StartArray();
    for (const std::string& date : dates) {
      writer.String(date.c_str(), static_cast<rapidjson::SizeType>(date.size()));
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("version");
  writer.String("2");
  writer.EndObject();

  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8,
               Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> compressed(deflateBound(&stream, json.GetSize()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.GetString()));
  stream.avail_in = static_cast<uInt>(json.GetSize());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  deflate(&stream, Z_FINISH);
  size_t compressed_size = stream.total_out;
  deflateEnd(&stream);

  std::string encoded(4 * ((compressed_size + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                               compressed.data(),
                               static_cast<int>(compressed_size));
  encoded.resize(length);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  for (char& c : encoded) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return encoded;
}

void BM_PeerPayloadRapidJsonZlibOpenSsl(benchmark::State& state) {
  const StoredHeartbeats stored = ThreeAgentsThirtyDates();
  size_t json_size = HeartbeatController::BuildHeartbeatPayload(stored).size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PeerPayload(stored));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(json_size));
}
BENCHMARK(BM_PeerPayloadRapidJsonZlibOpenSsl);

}  // namespace

BENCHMARK_MAIN();
