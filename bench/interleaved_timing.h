// Runs our code and its peer in every iteration, one after the other, so
// both see the same machine state, and reports the counter "ratio": our
// time / the peer's time (below 1 is faster). Bytes processed count both
// sides.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace bench_support {

// `ours` returns false on failure, which stops the benchmark with
// `failure` as its error; `peer` is timed as is.
template <typename Ours, typename Peer>
void RunInterleaved(benchmark::State& state, std::int64_t bytes_per_side,
                    const char* failure, Ours ours, Peer peer) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ours_time{};
  Clock::duration peer_time{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!ours()) {
      state.SkipWithError(failure);
      return;
    }
    const auto middle = Clock::now();
    peer();
    const auto end = Clock::now();
    ours_time += middle - start;
    peer_time += end - middle;
  }
  state.SetBytesProcessed(state.iterations() * 2 * bytes_per_side);
  state.counters["ratio"] =
      peer_time.count() > 0
          ? static_cast<double>(ours_time.count()) / peer_time.count()
          : 0;
}

}  // namespace bench_support
