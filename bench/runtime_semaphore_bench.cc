// Semaphore post/wait ping-pong between two threads, beside the same
// ping-pong over std::counting_semaphore. One item is one round trip.
#include <benchmark/benchmark.h>

#include <semaphore>
#include <thread>

#include "nimbus_runtime/semaphore.h"

namespace {

// Each timed iteration makes this many round trips and starts and joins its own echo thread, so
// thread creation is inside the timing.
constexpr int kRoundTrips = 10000;

// ping tells the echo thread to answer and pong tells the main thread it did; both start at zero,
// so every Wait blocks until the matching Post.
struct NimbusPair {
  nimbus::Semaphore ping{0};
  nimbus::Semaphore pong{0};
  void Ping() { ping.Post(); }
  void WaitPing() { ping.Wait(); }
  void Pong() { pong.Post(); }
  void WaitPong() { pong.Wait(); }
};

struct StdPair {
  // The template argument is only the least maximum count; in the ping-pong no count ever goes
  // above one.
  std::counting_semaphore<0x7FFFFFFF> ping{0};
  std::counting_semaphore<0x7FFFFFFF> pong{0};
  void Ping() { ping.release(); }
  void WaitPing() { ping.acquire(); }
  void Pong() { pong.release(); }
  void WaitPong() { pong.acquire(); }
};

template <typename Pair>
void BM_PingPong(benchmark::State& state) {
  for (auto _ : state) {
    Pair pair;
    // Both loops run kRoundTrips times, so the echo thread finishes and join returns.
    std::thread echo([&pair] {
      for (int i = 0; i < kRoundTrips; ++i) {
        pair.WaitPing();
        pair.Pong();
      }
    });
    for (int i = 0; i < kRoundTrips; ++i) {
      pair.Ping();
      pair.WaitPong();
    }
    echo.join();
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// Real time, because both threads spend most of each round trip blocked.
BENCHMARK(BM_PingPong<NimbusPair>)->Name("PingPong_nimbus_Semaphore")
    ->UseRealTime();
BENCHMARK(BM_PingPong<StdPair>)->Name("PingPong_std_counting_semaphore")
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
