// Base64EncodeUrlSafe and Base64Decode of 1 MiB beside OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock. Each iteration runs both, interleaved;
// "ratio" is our time / OpenSSL's time (below 1 is faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "nimbus_app/base64.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both benchmarks use the same fixed-seed random bytes, so every run sees identical input. Each
// iteration times our call and OpenSSL's call separately with steady_clock. The two totals are
// kept apart and turned into the ratio counter only after the loop ends.
std::string RandomBytes(size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string input = RandomBytes(static_cast<size_t>(state.range(0)));
  std::string ours_out;
  // EVP_EncodeBlock writes 4 characters per 3-byte group plus a NUL. For 1 MiB, 1048576 / 3 =
  // 349525 full groups, so 1398100 characters; the last byte adds one padded group of 4 and the
  // NUL adds 1, which together fit in the 8 spare bytes.
  std::vector<unsigned char> peer_out(input.size() / 3 * 4 + 8);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    nimbus::Base64EncodeUrlSafe(input, &ours_out);
    benchmark::DoNotOptimize(ours_out.data());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(EVP_EncodeBlock(
        peer_out.data(), reinterpret_cast<const unsigned char*>(input.data()),
        static_cast<int>(input.size())));
    auto t2 = Clock::now();
    ours += Seconds(t1 - t0);
    theirs += Seconds(t2 - t1);
  }
  // The count is doubled because both encoders process the whole input in each iteration.
  state.SetBytesProcessed(state.iterations() * 2 *
                          static_cast<int64_t>(input.size()));
  // A zero OpenSSL total, as when the loop ran no iteration, reports 0 instead of dividing by
  // zero.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string raw = RandomBytes(static_cast<size_t>(state.range(0)));
  std::string standard;
  nimbus::Base64EncodeWithPadding(raw, &standard);  // both accept this form
  std::string ours_out;
  // Decoded output is about three quarters of the encoded length, so the encoded size is always
  // enough room.
  std::vector<unsigned char> peer_out(standard.size());
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // On failure the loop stops, and the ratio is computed from the time gathered so far.
    if (!nimbus::Base64Decode(standard, &ours_out)) {
      state.SkipWithError("decode failed");
      break;
    }
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(EVP_DecodeBlock(
        peer_out.data(),
        reinterpret_cast<const unsigned char*>(standard.data()),
        static_cast<int>(standard.size())));
    auto t2 = Clock::now();
    ours += Seconds(t1 - t0);
    theirs += Seconds(t2 - t1);
  }
  state.SetBytesProcessed(state.iterations() * 2 *
                          static_cast<int64_t>(standard.size()));
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_Base64Encode)->Arg(1 << 20);
BENCHMARK(BM_Base64Decode)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
