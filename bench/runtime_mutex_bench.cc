// Uncontended lock/unlock of each Mutex flavour beside its standard peer
// (std::mutex for the binary lock, std::recursive_mutex for the recursive
// one). Both run in the same benchmark, batch after batch, so that the
// reported "ratio" (nimbus time / peer time) compares like with like.
//
// The C library takes a cheaper, non-atomic path for its mutexes while a
// process has only one thread. The runtime never runs like that (the
// scheduler has its worker), so main keeps a second thread parked for the
// whole run; pass --single_thread to measure the one-thread case too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "nimbus_runtime/mutex.h"

namespace {

constexpr int kBatch = 1000;

template <nimbus::Mutex::Mode kMode, typename Peer>
void BM_LockUnlockVsPeer(benchmark::State& state) {
  nimbus::Mutex ours(kMode);
  Peer peer;
  using Clock = std::chrono::steady_clock;
  Clock::duration ours_time{};
  Clock::duration peer_time{};
  // The two halves alternate which goes first, so that neither always pays
  // for whatever the previous batch left behind.
  bool ours_first = true;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      const bool run_ours = (half == 0) == ours_first;
      const auto start = Clock::now();
      if (run_ours) {
        for (int i = 0; i < kBatch; ++i) {
          ours.Lock();
          ours.Unlock();
        }
      } else {
        for (int i = 0; i < kBatch; ++i) {
          peer.lock();
          peer.unlock();
        }
      }
      (run_ours ? ours_time : peer_time) += Clock::now() - start;
    }
    ours_first = !ours_first;
  }
  const double pairs = static_cast<double>(state.iterations()) * kBatch;
  const double ours_ns =
      std::chrono::duration<double, std::nano>(ours_time).count() / pairs;
  const double peer_ns =
      std::chrono::duration<double, std::nano>(peer_time).count() / pairs;
  state.counters["nimbus_ns"] = ours_ns;
  state.counters["peer_ns"] = peer_ns;
  state.counters["ratio"] = peer_ns > 0 ? ours_ns / peer_ns : 0;
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_LockUnlockVsPeer<nimbus::Mutex::kNonRecursive, std::mutex>)
    ->Name("NonRecursiveMutex_vs_std_mutex");
BENCHMARK(BM_LockUnlockVsPeer<nimbus::Mutex::kRecursive, std::recursive_mutex>)
    ->Name("RecursiveMutex_vs_std_recursive_mutex");

}  // namespace

int main(int argc, char** argv) {
  bool single_thread = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--single_thread") == 0) single_thread = true;
  }
  std::promise<void> finished;
  std::thread parked;
  if (!single_thread) {
    parked = std::thread([done = finished.get_future()] { done.wait(); });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  finished.set_value();
  if (parked.joinable()) parked.join();
  return 0;
}
