// Callback dispatcher: queue 100,000 callbacks and dispatch them on the
// same thread, beside a peer that pushes std::function objects into a
// std::deque under a std::mutex and then drains it.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>

#include "nimbus_runtime/callback.h"

namespace {

// Each timed iteration queues this many callbacks and then drains them all, which is why items
// processed is iterations times this count.
constexpr int kCallbacks = 100000;

void BM_NimbusDispatcher(benchmark::State& state) {
  // All queueing and dispatching happen between this RetainModule and the ReleaseModule after the
  // loop.
  nimbus::callback::RetainModule();
  int64_t runs = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCallbacks; ++i) {
      // Each callback is allocated with new and handed to QueueCallback; its lambda captures runs
      // by reference, so runs must outlive the dispatch below.
      nimbus::callback::QueueCallback(
          new nimbus::callback::CallbackStdFunction([&runs] { ++runs; }));
    }
    // Dispatch runs on the thread that queued, so nothing contends and the time is pure queue plus
    // drain.
    nimbus::callback::DispatchPendingCallbacks();
  }
  nimbus::callback::ReleaseModule(true);
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BM_PeerQueue(benchmark::State& state) {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  int64_t runs = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCallbacks; ++i) {
      // The peer takes the lock once per pushed element, so it pays a lock per queued callback
      // just as a cross-thread queue would.
      std::lock_guard<std::mutex> lock(mutex);
      queue.emplace_back([&runs] { ++runs; });
    }
    // The drain drops the lock around each call, so a callback that queues more work would not
    // deadlock on the mutex.
    std::unique_lock<std::mutex> lock(mutex);
    while (!queue.empty()) {
      std::function<void()> work = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

BENCHMARK(BM_NimbusDispatcher)->Name("QueueDispatch100k_nimbus")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerQueue)->Name("QueueDispatch100k_peer_deque")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
