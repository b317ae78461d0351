// Many marker sets in one tracker: 50 sets of 100 generated references (5,000 markers)
// added one after the other, as the camera screen brings in a large client list. Memory
// against the set files' size; the 50 adds against one add of the same 5,000 references
// as a single set (adding a set indexes only that set, so they should cost about the
// same); and the 51st set, past the limit, refused without growing memory.
#include <malloc.h>

#include "BenchData.h"
#include "BenchFigures.h"
#include "engine/Debug.h"
#include "platform/vision/VisionTracker.h"

using namespace arstage;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "--version") {
      std::printf("bench_many_sets: 50 marker sets of 100 references in one tracker: time, memory, the limit\n");
      return 0;
    }
  }
  constexpr int kSets = 50, kPerSet = 100;
  const std::vector<uint8_t> all = bench::GeneratedSetBytes(kSets * kPerSet);
  std::vector<std::vector<uint8_t>> sets;
  size_t setBytes = 0;
  {
    std::string err;
    auto whole = ReadMarkerSet(all, &err);
    if (!whole) {
      std::fprintf(stderr, "bench_many_sets: %s\n", err.c_str());
      return 1;
    }
    for (int s = 0; s < kSets; ++s) {
      MarkerSet part;
      part.features = whole->features;
      for (int i = 0; i < kPerSet; ++i) part.images.push_back(std::move(whole->images[size_t(s * kPerSet + i)]));
      sets.push_back(*WriteMarkerSet(part, &err));
      setBytes += sets.back().size();
    }
  }
  Debug::SetEcho(false);
  bench::Figures f;
  f.Header();

  TrackerSettings limits;
  limits.maxMarkerSets = kSets;
  limits.maxMarkers = kSets * kPerSet;
  VisionTrackerConfig config;
  config.settings = limits;
  config.sync = true;

  // Memory first, before the timing rounds have used the heap.
  malloc_trim(0);
  const size_t before = bench::ResidentBytes();
  size_t after = 0, accounted = 0, refusedGrowth = 0;
  bool refused = false;
  {
    VisionTracker t(config);
    for (int s = 0; s < kSets; ++s)
      if (!t.AddTrackableSet(sets[size_t(s)], std::to_string(s))) return 2;
    malloc_trim(0);
    after = bench::ResidentBytes();
    accounted = t.MemoryBytes();
    refused = !t.AddTrackableSet(sets[0], "extra");
    malloc_trim(0);
    refusedGrowth = bench::ResidentBytes() > after ? bench::ResidentBytes() - after : 0;
  }
  const double grown = (double(after) - double(before)) / 1e6;
  const double mb = std::max(grown, accounted / 1e6), fileMb = setBytes / 1e6;
  std::printf("(resident growth %.0f MB, accounted by the tracker %.0f MB)\n", grown, accounted / 1e6);
  f.Row("memory for 50 sets of 100 markers", bench::Fmt("%.0f MB", mb), bench::Fmt("the set files %.0f MB", fileMb),
        mb / fileMb, "<= 300 MB, <= 1.5x", mb <= 300 && mb <= 1.5 * fileMb);
  f.Row("the 51st set, past the limit", refused ? "refused" : "TAKEN",
        bench::Fmt("resident growth %.1f MB", refusedGrowth / 1e6), 0, "refused, < 1 MB",
        refused && refusedGrowth < (1u << 20));

  std::vector<double> many, one;
  constexpr int kRounds = 5;
  for (int r = 0; r < kRounds; ++r) {
    many.push_back(bench::Millis([&] {
      VisionTracker t(config);
      for (int s = 0; s < kSets; ++s)
        if (!t.AddTrackableSet(sets[size_t(s)], std::to_string(s))) std::exit(2);
    }));
    one.push_back(bench::Millis([&] {
      VisionTracker t(config);
      if (!t.AddTrackableSet(all, "all")) std::exit(2);
    }));
  }
  const double a = bench::Median(many), b = bench::Median(one);
  f.Row("50 sets of 100 added one after the other", bench::Fmt("%.0f ms", a),
        bench::Fmt("the same 5,000 as one set %.0f ms", b), a / b, "<= 1.5x", a <= 1.5 * b);
  return f.missed ? 1 : 0;
}
