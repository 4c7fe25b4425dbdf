// Standard codec encode and decode beside their peers in the same run:
// msgpack-c for the small request and the map (a peer binary codec packing
// from native containers), memcpy of the same bytes for the 1 MiB typed
// arrays (the physical limit, since typed arrays are copied as whole blocks).
//
// msgpack-c decodes in two forms. "msgpack-owned" is the fair peer: it
// unpacks and converts into owned native values of the same shape, the work
// a handler needs and the work our decode does (it builds owned values).
// "msgpack-zone" only unpacks into msgpack's arena-held object tree, which
// a handler could not keep past the buffer; it is shown for comparison.
//
// Run with --benchmark_repetitions=N: the ratios are then of the medians.
// On a busy machine the interleaved benchmark's "ratio" counter is the
// steadier figure for the small request's encode and decode together.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <msgpack.hpp>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bench/interleaved_timing.h"
#include "bench/messaging_bench_ratios.h"
#include "messaging/encodable_value.h"
#include "messaging/standard_message_codec.h"

namespace {

using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;
using vireo::StandardMessageCodec;

constexpr std::size_t kMiB = 1 << 20;
constexpr int kMapEntries = 10000;

const StandardMessageCodec& Codec() {
  return StandardMessageCodec::GetInstance();
}

// A request shaped like a real call: the method's name and a list of 14
// short strings.
std::string RequestName() { return "initializeCore"; }
std::vector<std::string> RequestArguments() {
  std::vector<std::string> arguments;
  for (int i = 0; i < 14; ++i) arguments.push_back("arg-" + std::to_string(i));
  return arguments;
}
EncodableValue SmallRequest() {
  EncodableList arguments;
  for (const std::string& text : RequestArguments()) arguments.push_back(text);
  return EncodableList{RequestName(), std::move(arguments)};
}

std::string MapKey(int i) { return "key-" + std::to_string(i); }
EncodableValue StringIntMap() {
  EncodableMap map;
  for (int i = 0; i < kMapEntries; ++i) map.emplace(MapKey(i), i);
  return map;
}
std::map<std::string, std::int32_t> NativeStringIntMap() {
  std::map<std::string, std::int32_t> map;
  for (int i = 0; i < kMapEntries; ++i) map.emplace(MapKey(i), i);
  return map;
}

void Encode(benchmark::State& state, const EncodableValue& value) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = Codec().EncodeMessage(value);
    bytes = encoded->size();
    benchmark::DoNotOptimize(encoded->data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void Decode(benchmark::State& state, const EncodableValue& value) {
  const auto encoded = Codec().EncodeMessage(value);
  for (auto _ : state) {
    auto decoded = Codec().DecodeMessage(encoded->data(), encoded->size());
    benchmark::DoNotOptimize(decoded.get());
  }
  state.SetBytesProcessed(state.iterations() * encoded->size());
}

void EncodeDecode(benchmark::State& state, const EncodableValue& value) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = Codec().EncodeMessage(value);
    auto decoded = Codec().DecodeMessage(encoded->data(), encoded->size());
    bytes = encoded->size();
    benchmark::DoNotOptimize(decoded.get());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

template <typename Native>
void MsgpackPack(benchmark::State& state, const Native& native) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, native);
    bytes = buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Unpacks `buffer`: into the zone only, or on into an owned `Native`.
template <typename Native, bool kOwned>
void MsgpackDecodeOnce(const msgpack::sbuffer& buffer) {
  msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
  if constexpr (kOwned) {
    Native owned = handle.get().as<Native>();
    benchmark::DoNotOptimize(&owned);
  } else {
    benchmark::DoNotOptimize(handle.get().type);
  }
}

template <typename Native, bool kOwned>
void MsgpackUnpack(benchmark::State& state, const Native& native) {
  msgpack::sbuffer buffer;
  msgpack::pack(buffer, native);
  for (auto _ : state) MsgpackDecodeOnce<Native, kOwned>(buffer);
  state.SetBytesProcessed(state.iterations() * buffer.size());
}

template <typename Native, bool kOwned>
void MsgpackPackUnpack(benchmark::State& state, const Native& native) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, native);
    MsgpackDecodeOnce<Native, kOwned>(buffer);
    bytes = buffer.size();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Ours and a peer in turns within every iteration, so both see the same
// machine state however busy it is; the "ratio" counter is ours / peer.
// Each turn runs a batch, so the clock reads weigh little.
template <typename Native>
void EncodeDecodeInterleaved(benchmark::State& state,
                             const EncodableValue& value,
                             const Native& native) {
  constexpr int kBatch = 8;
  const std::size_t bytes = Codec().EncodeMessage(value)->size();
  bench_support::RunInterleaved(
      state, static_cast<std::int64_t>(bytes * kBatch), "decoding failed",
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          auto encoded = Codec().EncodeMessage(value);
          auto decoded =
              Codec().DecodeMessage(encoded->data(), encoded->size());
          if (decoded == nullptr) return false;
          benchmark::DoNotOptimize(decoded.get());
        }
        return true;
      },
      [&] {
        for (int i = 0; i < kBatch; ++i) {
          msgpack::sbuffer buffer;
          msgpack::pack(buffer, native);
          MsgpackDecodeOnce<Native, true>(buffer);
        }
      });
}

void Memcpy(benchmark::State& state, std::size_t size) {
  std::vector<std::uint8_t> source(size, 0x5A);
  std::vector<std::uint8_t> destination(size);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

int main(int argc, char** argv) {
  static const EncodableValue small = SmallRequest();
  static const auto small_native =
      std::make_tuple(RequestName(), RequestArguments());
  using SmallNative = std::decay_t<decltype(small_native)>;
  static const EncodableValue bytes(std::vector<std::uint8_t>(kMiB, 0x5A));
  static const EncodableValue doubles(
      std::vector<double>(kMiB / sizeof(double), 1.25));
  static const EncodableValue map = StringIntMap();
  static const auto map_native = NativeStringIntMap();
  using MapNative = std::decay_t<decltype(map_native)>;

  benchmark::RegisterBenchmark("SmallRequest/Encode/vireo", Encode, small);
  benchmark::RegisterBenchmark("SmallRequest/Encode/msgpack",
                               MsgpackPack<SmallNative>, small_native);
  benchmark::RegisterBenchmark("SmallRequest/Decode/vireo", Decode, small);
  benchmark::RegisterBenchmark("SmallRequest/Decode/msgpack-owned",
                               MsgpackUnpack<SmallNative, true>, small_native);
  benchmark::RegisterBenchmark("SmallRequest/Decode/msgpack-zone",
                               MsgpackUnpack<SmallNative, false>, small_native);
  benchmark::RegisterBenchmark("SmallRequest/EncodeDecode/vireo", EncodeDecode,
                               small);
  benchmark::RegisterBenchmark("SmallRequest/EncodeDecode/msgpack-owned",
                               MsgpackPackUnpack<SmallNative, true>,
                               small_native);
  benchmark::RegisterBenchmark("SmallRequest/EncodeDecode/msgpack-zone",
                               MsgpackPackUnpack<SmallNative, false>,
                               small_native);
  benchmark::RegisterBenchmark(
      "SmallRequest/EncodeDecode/interleaved-vireo-vs-msgpack-owned",
      EncodeDecodeInterleaved<SmallNative>, small, small_native);
  benchmark::RegisterBenchmark("ByteList1MiB/Encode/vireo", Encode, bytes);
  benchmark::RegisterBenchmark("ByteList1MiB/Decode/vireo", Decode, bytes);
  benchmark::RegisterBenchmark("DoubleList1MiB/Encode/vireo", Encode, doubles);
  benchmark::RegisterBenchmark("DoubleList1MiB/Decode/vireo", Decode, doubles);
  benchmark::RegisterBenchmark("1MiB/memcpy", Memcpy, kMiB);
  benchmark::RegisterBenchmark("Map10k/Encode/vireo", Encode, map);
  benchmark::RegisterBenchmark("Map10k/Encode/msgpack", MsgpackPack<MapNative>,
                               map_native);
  benchmark::RegisterBenchmark("Map10k/Decode/vireo", Decode, map);
  benchmark::RegisterBenchmark("Map10k/Decode/msgpack-owned",
                               MsgpackUnpack<MapNative, true>, map_native);
  benchmark::RegisterBenchmark("Map10k/Decode/msgpack-zone",
                               MsgpackUnpack<MapNative, false>, map_native);

  return messaging_bench::RunWithRatios(
      argc, argv,
      {
          {"SmallRequest/Encode/vireo", "SmallRequest/Encode/msgpack"},
          {"SmallRequest/Decode/vireo", "SmallRequest/Decode/msgpack-owned"},
          {"SmallRequest/Decode/vireo", "SmallRequest/Decode/msgpack-zone"},
          {"SmallRequest/EncodeDecode/vireo",
           "SmallRequest/EncodeDecode/msgpack-owned"},
          {"SmallRequest/EncodeDecode/vireo",
           "SmallRequest/EncodeDecode/msgpack-zone"},
          {"ByteList1MiB/Encode/vireo", "1MiB/memcpy"},
          {"ByteList1MiB/Decode/vireo", "1MiB/memcpy"},
          {"DoubleList1MiB/Encode/vireo", "1MiB/memcpy"},
          {"DoubleList1MiB/Decode/vireo", "1MiB/memcpy"},
          {"Map10k/Encode/vireo", "Map10k/Encode/msgpack"},
          {"Map10k/Decode/vireo", "Map10k/Decode/msgpack-owned"},
          {"Map10k/Decode/vireo", "Map10k/Decode/msgpack-zone"},
      });
}
