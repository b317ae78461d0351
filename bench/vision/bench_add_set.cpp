// Adding a marker set of 1,000 images: the controllable backend (parse and
// validate) and the vision backend (parse, validate, hold; the index is built
// on the worker's first job, measured separately).
#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/vision/Detector.h"
#include "platform/vision/VisionTracker.h"

using namespace arstage;

namespace {

const std::vector<uint8_t>& Bytes() {
  static auto b = bench::GeneratedSetBytes(1000);
  return b;
}

void BM_AddSet_Controllable(benchmark::State& state) {
  Bytes();  // read the file before timing
  for (auto _ : state) {
    ControllableTracker t;
    benchmark::DoNotOptimize(t.AddTrackableSet(Bytes(), "db"));
  }
  // Seconds per image (shown with an SI prefix, e.g. 40u = 40 microseconds).
  state.counters["per_image"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
  state.counters["set_mb"] = Bytes().size() / 1e6;
}
BENCHMARK(BM_AddSet_Controllable)->Unit(benchmark::kMillisecond);

void BM_AddSet_Vision(benchmark::State& state) {
  Bytes();
  for (auto _ : state) {
    VisionTracker t;
    benchmark::DoNotOptimize(t.AddTrackableSet(Bytes(), "db"));
  }
  // Seconds per image (shown with an SI prefix, e.g. 40u = 40 microseconds).
  state.counters["per_image"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddSet_Vision)->Unit(benchmark::kMillisecond);

void BM_BuildIndex1000(benchmark::State& state) {
  std::string err;
  auto set = ReadMarkerSet(Bytes(), &err);
  auto refs = std::make_shared<vision::ReferenceList>();
  for (auto& m : set->images) refs->push_back(vision::Reference::FromMarkerImage(std::move(m), "db"));
  for (auto _ : state) {
    vision::Detector d;
    d.SetReferences(refs);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_BuildIndex1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
