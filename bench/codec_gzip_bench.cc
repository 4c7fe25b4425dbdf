// ZLib gzip Compress/Uncompress beside zlib's own gzip streams (deflate and
// inflate at the same level and window, CRC-32 included) on JSON-like text.
// Each iteration runs both, interleaved; "ratio" is wrapper time / zlib time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/interleaved_timing.h"
#include "nimbus_app/zlib_wrapper.h"

namespace {

// Builds repetitive JSON-like text of an exact size and compresses it with both the wrapper in
// gzip header mode and ZlibPeer. ZlibPeer keeps one deflate stream and one inflate stream, each
// set up once and reset before every call. bench_support::RunInterleaved takes the byte count, a
// failure message, the wrapper call (which returns success) and the peer call. For decompression,
// the wrapper makes the compressed stream once, and both decoders then read that same stream.
std::string JsonLikeText(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "{\"agent\":\"vireo-nimbus-core/3.15." + std::to_string(i % 13) +
            " lib-" + std::to_string(i % 97) + "\",\"dates\":[\"2024-0" +
            std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 19) +
            "\"],\"n\":" + std::to_string(i * 7919 % 100003) + "},";
  }
  // The loop can overshoot by up to one record, so the text is cut to the exact size, possibly in
  // the middle of a record.
  text.resize(size);
  return text;
}

// zlib's own gzip framing (window bits 15 + 16), stream kept and reset.
class ZlibPeer {
 public:
  ZlibPeer() {
    // Zeroed zalloc, zfree and opaque fields make zlib use its default allocator.
    std::memset(&deflate_, 0, sizeof(deflate_));
    std::memset(&inflate_, 0, sizeof(inflate_));
    // Window bits 15 + 16 = 31 select gzip framing with a 32 KiB window; memory level 8 is zlib's
    // default.
    deflateInit2(&deflate_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                 Z_DEFAULT_STRATEGY);
    inflateInit2(&inflate_, 15 + 16);
  }
  ~ZlibPeer() {
    deflateEnd(&deflate_);
    inflateEnd(&inflate_);
  }
  uLong Compress(Bytef* dest, uLong space, const Bytef* source, uLong size) {
    // A reset keeps the allocated stream state, so no per-call setup is timed.
    deflateReset(&deflate_);
    deflate_.next_in = const_cast<Bytef*>(source);
    deflate_.avail_in = static_cast<uInt>(size);
    deflate_.next_out = dest;
    deflate_.avail_out = static_cast<uInt>(space);
    deflate(&deflate_, Z_FINISH);
    // A single Z_FINISH call is made, and the result is the bytes written: the space given minus
    // what is left unused.
    return space - deflate_.avail_out;
  }
  uLong Uncompress(Bytef* dest, uLong space, const Bytef* source, uLong size) {
    inflateReset(&inflate_);
    inflate_.next_in = const_cast<Bytef*>(source);
    inflate_.avail_in = static_cast<uInt>(size);
    inflate_.next_out = dest;
    inflate_.avail_out = static_cast<uInt>(space);
    inflate(&inflate_, Z_FINISH);
    return space - inflate_.avail_out;
  }

 private:
  z_stream deflate_;
  z_stream inflate_;
};

void BM_GzipCompress(benchmark::State& state) {
  const std::string text = JsonLikeText(static_cast<size_t>(state.range(0)));
  const auto* source = reinterpret_cast<const Bytef*>(text.data());
  // Leaves headroom over the input for framing and text that barely compresses; for 4 KiB that is
  // 4096 + 4 + 40 = 4140 bytes.
  std::vector<Bytef> out(text.size() + text.size() / 1000 + 40);
  nimbus::ZLib zlib;
  zlib.SetGzipHeaderMode();
  ZlibPeer peer;
  bench_support::RunInterleaved(
      state, static_cast<int64_t>(text.size()), "Compress failed",
      [&] {
        // The size is set again on each call because it is passed by pointer and may be changed by
        // Compress.
        uLongf size = out.size();
        return zlib.Compress(out.data(), &size, source, text.size()) == Z_OK;
      },
      [&] {
        benchmark::DoNotOptimize(
            peer.Compress(out.data(), out.size(), source, text.size()));
      });
}

void BM_GzipUncompress(benchmark::State& state) {
  const std::string text = JsonLikeText(static_cast<size_t>(state.range(0)));
  std::vector<Bytef> compressed(text.size() + text.size() / 1000 + 40);
  nimbus::ZLib zlib;
  zlib.SetGzipHeaderMode();
  uLongf compressed_size = compressed.size();
  // Compression happens once, outside timing; compressed_size then holds the length that both
  // decoders read.
  zlib.Compress(compressed.data(), &compressed_size,
                reinterpret_cast<const Bytef*>(text.data()), text.size());
  // The output buffer is exactly the original length, the most a correct decode can produce.
  std::vector<Bytef> out(text.size());
  ZlibPeer peer;
  bench_support::RunInterleaved(
      state, static_cast<int64_t>(text.size()), "Uncompress failed",
      [&] {
        uLongf size = out.size();
        return zlib.Uncompress(out.data(), &size, compressed.data(),
                               compressed_size) == Z_OK;
      },
      [&] {
        benchmark::DoNotOptimize(peer.Uncompress(
            out.data(), out.size(), compressed.data(), compressed_size));
      });
}

// Two sizes are measured: 4 KiB, where the fixed per-call cost weighs more, and 1 MiB, where
// throughput dominates.
BENCHMARK(BM_GzipCompress)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_GzipUncompress)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
