// WriteJson of a 10,000-element Variant tree beside RapidJSON's Writer fed
// the same tree (same walk, only the text output differs). Each iteration
// runs both, interleaved; "ratio" is our time / RapidJSON's time.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "variant/variant.h"
#include "variant/variant_json.h"

namespace {

using Clock = std::chrono::steady_clock;
using nimbus::Variant;

// 1,000 records of 10 values each.
Variant SampleTree() {
  // Ten values per record: four scalars, one dates vector and its five strings.
  std::vector<Variant> records;
  for (int i = 0; i < 1000; ++i) {
    std::vector<Variant> dates;
    for (int d = 0; d < 5; ++d) {
      // Months run from 1 to 5 and the day is 10 + i % 19, so i = 20 gives "2024-01-11" through
      // "2024-05-11".
      dates.push_back(Variant(std::string("2024-0") + std::to_string(1 + d) +
                              "-" + std::to_string(10 + i % 19)));
    }
    std::map<Variant, Variant> record;
    record[Variant("agent")] =
        Variant("vireo-nimbus-core/3.15.2 fire-core/" + std::to_string(i));
    // The largest product, 999 * 7919 = 7,911,081, fits in int.
    record[Variant("n")] = Variant(i * 7919);
    record[Variant("x")] = Variant(i / 7.0);
    record[Variant("ok")] = Variant(i % 2 == 0);
    record[Variant("dates")] = Variant(std::move(dates));
    records.push_back(Variant(std::move(record)));
  }
  return Variant(std::move(records));
}

// Walks the tree in the same order WriteJson is fed it, sending each value through RapidJSON's
// event writer.
template <typename Writer>
void WriteRapid(const Variant& value, Writer* writer) {
  switch (value.type()) {
    case Variant::kTypeNull:
      writer->Null();
      break;
    case Variant::kTypeBool:
      writer->Bool(value.get_bool());
      break;
    case Variant::kTypeInt64:
      writer->Int64(value.get_int64());
      break;
    case Variant::kTypeDouble:
      writer->Double(value.get_double());
      break;
    case Variant::kTypeVector:
      writer->StartArray();
      for (const Variant& element : value.get_vector()) {
        WriteRapid(element, writer);
      }
      writer->EndArray();
      break;
    case Variant::kTypeMap:
      writer->StartObject();
      for (const auto& entry : value.get_map()) {
        // Keys go through get_text, so each map key must be a string; every key SampleTree builds
        // is one.
        writer->Key(entry.first.get_text());
        WriteRapid(entry.second, writer);
      }
      writer->EndObject();
      break;
    // Strings are matched by is_string rather than by a type case; any other remaining type writes
    // nothing.
    default:
      if (value.is_string()) writer->String(value.get_text());
      break;
  }
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_WriteJson(benchmark::State& state) {
  const Variant tree = SampleTree();
  double ours = 0, theirs = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Each writer is timed by hand for the ratio, while the benchmark's own time covers both.
    auto t0 = Clock::now();
    std::string json = nimbus::WriteJson(tree);
    benchmark::DoNotOptimize(json.data());
    auto t1 = Clock::now();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WriteRapid(tree, &writer);
    benchmark::DoNotOptimize(buffer.GetString());
    auto t2 = Clock::now();
    ours += Seconds(t1 - t0);
    theirs += Seconds(t2 - t1);
    // Only WriteJson's output length counts toward bytes processed.
    bytes += json.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // Above 1 means WriteJson took longer than RapidJSON; zero if RapidJSON's total time is zero.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_WriteJson);

}  // namespace

BENCHMARK_MAIN();
