// Scheduler throughput (100,000 delay-0 requests scheduled and run) and the
// latency from Schedule to the callback starting, beside a plain peer: one
// std::thread draining a std::deque of std::function under a std::mutex and
// std::condition_variable (no due times, no handles).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "nimbus_runtime/scheduler.h"
#include "nimbus_runtime/semaphore.h"

namespace {

// Every throughput iteration schedules this many requests on a fresh worker.
constexpr int kRequests = 100000;
// Latency samples per timed iteration; each sample waits for its callback before the next is
// scheduled, so at most one request is ever pending.
constexpr int kLatencySamples = 1000;

class PeerWorker {
 public:
  // thread_ is declared last, so the mutex, condition variable, queue and stop flag are all
  // constructed before Loop can touch them.
  PeerWorker() : thread_([this] { Loop(); }) {}
  ~PeerWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Setting stop_ under the lock keeps the wait predicate from missing it between its check
      // and going to sleep.
      stop_ = true;
    }
    wake_.notify_one();
    // Loop returns only once the queue is empty, so the join also waits for every request already
    // queued.
    thread_.join();
  }
  void Schedule(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Reached only with stop_ set or work queued; returning just on an empty queue means a stop
      // request still drains pending work first.
      if (queue_.empty()) return;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      // The lock is released while work runs, so Schedule from another thread or from the work
      // itself does not block on it.
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

template <typename Worker>
void BM_Throughput(benchmark::State& state) {
  for (auto _ : state) {
    // A new worker per iteration puts its thread start and join inside the timed region.
    Worker worker;
    nimbus::Semaphore done(0);
    int runs = 0;  // Only the worker touches it.
    for (int i = 0; i < kRequests; ++i) {
      worker.Schedule([&runs, &done] {
        // Only the last of the kRequests runs posts, so Wait below returns once all of them have
        // run.
        if (++runs == kRequests) done.Post();
      });
    }
    done.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

template <typename Worker>
void BM_Latency(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  // One worker for the whole run keeps thread start-up out of the latency samples.
  Worker worker;
  nimbus::Semaphore done(0);
  double total_us = 0;
  int64_t samples = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLatencySamples; ++i) {
      Clock::time_point started;
      const Clock::time_point scheduled = Clock::now();
      worker.Schedule([&started, &done] {
        started = Clock::now();
        done.Post();
      });
      // The semaphore orders the worker's write of started before this thread reads it.
      done.Wait();
      // For example, a callback starting 12 µs after Schedule adds 12 to total_us.
      total_us +=
          std::chrono::duration<double, std::micro>(started - scheduled).count();
      ++samples;
    }
  }
  // Mean over every sample of every iteration; zero if none ran.
  state.counters["latency_us"] = samples ? total_us / samples : 0;
  state.SetItemsProcessed(samples);
}

// The scheduler's own Schedule has extra (delay, repeat) parameters.
struct NimbusWorker {
  nimbus::scheduler::Scheduler scheduler;
  void Schedule(std::function<void()> work) {
    scheduler.Schedule(std::move(work));
  }
};

BENCHMARK(BM_Throughput<NimbusWorker>)->Name("Throughput100k_nimbus_Scheduler")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throughput<PeerWorker>)->Name("Throughput100k_peer_queue")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Latency<NimbusWorker>)->Name("Latency_nimbus_Scheduler")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Latency<PeerWorker>)->Name("Latency_peer_queue")
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
