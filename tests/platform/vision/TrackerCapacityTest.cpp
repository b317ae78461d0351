// Many marker sets in one tracker: 50 sets of 100 markers are taken with memory in
// proportion to the sets, and a set past the tracker's limits (sets or markers) is refused
// whole with a clear error while everything added before keeps working. Both backends.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "engine/Debug.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/VisionTracker.h"
#include "support/MemoryUse.h"

namespace arstage {
namespace {

// A set of `count` markers named PREFIX_0.. with made-up features: a small gray picture
// and random keypoints and descriptors, enough for the reader's checks and the index.
std::vector<uint8_t> SyntheticSet(const std::string& prefix, int count, int keypoints, uint32_t seed) {
  std::mt19937 gen(seed);
  MarkerSet set;
  set.features = vision::FeatureParams(vision::DefaultFeatureConfig());
  for (int i = 0; i < count; ++i) {
    MarkerImage m;
    m.name = prefix + "_" + std::to_string(i);
    m.imageWidth = 64;
    m.imageHeight = 48;
    m.encoding = MarkerImageEncoding::Gray8;
    m.image.resize(size_t(m.imageWidth) * m.imageHeight);
    for (auto& p : m.image) p = uint8_t(gen());
    for (int k = 0; k < keypoints; ++k)
      m.keypoints.push_back({float(gen() % 64), float(gen() % 48), 31, float(gen() % 360), 0.01f, int32_t(gen() % 4)});
    m.descriptors.resize(size_t(keypoints) * 32);
    for (auto& d : m.descriptors) d = uint8_t(gen());
    set.images.push_back(std::move(m));
  }
  std::string error;
  auto bytes = WriteMarkerSet(set, &error);
  EXPECT_TRUE(bytes) << error;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

struct Backend {
  const char* name;
  std::function<std::unique_ptr<TrackerService>(TrackerSettings)> make;
};
const Backend kBackends[] = {
    {"controllable", [](TrackerSettings s) { return std::make_unique<ControllableTracker>(s); }},
    {"vision",
     [](TrackerSettings s) {
       VisionTrackerConfig c;
       c.settings = s;
       c.sync = true;
       return std::make_unique<VisionTracker>(c);
     }},
};

TEST(TrackerCapacity, ASetPastEitherLimitIsRefusedWholeAndTheOthersStay) {
  TrackerSettings limits;
  limits.maxMarkerSets = 3;
  limits.maxMarkers = 10;
  struct Step {
    const char* set;
    int markers;
    const char* refusal;  // null: taken
  };
  const Step steps[] = {
      {"a", 4, nullptr},
      {"b", 4, nullptr},
      {"c", 3,
       "tracker: marker set \"c\" refused: its 3 markers would make 11, and the tracker takes at most 10 markers"},
      {"d", 2, nullptr},
      {"e", 1, "tracker: marker set \"e\" refused: 3 marker sets are added already, and the tracker takes at most 3"},
  };
  for (const Backend& backend : kBackends) {
    SCOPED_TRACE(backend.name);
    auto tracker = backend.make(limits);
    size_t images = 0;
    uint32_t seed = 1;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.set);
      Debug::Clear();
      const bool taken = tracker->AddTrackableSet(SyntheticSet(step.set, step.markers, 20, seed++), step.set);
      EXPECT_EQ(taken, step.refusal == nullptr);
      EXPECT_EQ(tracker->HasTrackableSet(step.set), taken);
      if (taken) images += size_t(step.markers);
      EXPECT_EQ(tracker->ImageNames().size(), images) << "a refused set adds no image";
      if (step.refusal) {
        EXPECT_TRUE(Debug::Contains(step.refusal, LogLevel::Error)) << step.refusal;
      }
    }
    if (auto* c = dynamic_cast<ControllableTracker*>(tracker.get())) {
      EXPECT_TRUE(c->ReportFound("d_1", Pose{}));
      EXPECT_FALSE(c->ReportFound("c_0", Pose{})) << "an image of a refused set is unknown";
    }
  }
}

TEST(TrackerCapacity, FiftySetsOfAHundredMarkersTakeMemoryInProportionToTheSets) {
  constexpr int kSets = 50, kPerSet = 100, kKeypoints = 60;
  std::vector<std::vector<uint8_t>> sets;
  size_t setBytes = 0;
  for (int s = 0; s < kSets; ++s) {
    sets.push_back(SyntheticSet("s" + std::to_string(s), kPerSet, kKeypoints, 1000 + s));
    setBytes += sets.back().size();
  }
  TrackerSettings limits;
  limits.maxMarkerSets = kSets;
  limits.maxMarkers = kSets * kPerSet;
  for (const Backend& backend : kBackends) {
    SCOPED_TRACE(backend.name);
    malloc_trim(0);
    const size_t before = test::LiveBytes();
    auto tracker = backend.make(limits);
    for (int s = 0; s < kSets; ++s) ASSERT_TRUE(tracker->AddTrackableSet(sets[s], std::to_string(s))) << s;
    const size_t grown = test::LiveBytes() - before;
    EXPECT_EQ(tracker->ImageNames().size(), size_t(kSets * kPerSet));
    std::printf("%s tracker, %d sets of %d markers (%.1f MB of set files): %.1f MB live", backend.name, kSets, kPerSet,
                setBytes / 1e6, grown / 1e6);
    // In proportion to what was added (references, their features, the index), the set
    // files' bytes themselves not kept; the vision tracker's index adds bucket tables
    // for every set (at most 4 tables of 2^16 starts, 1 MB; fewer for a small set).
    size_t bound = setBytes * 3 / 2;
    if (auto* v = dynamic_cast<VisionTracker*>(tracker.get())) {
      std::printf(", %.1f MB accounted by the tracker", v->MemoryBytes() / 1e6);
      bound += size_t(kSets) * (1536 << 10);
      EXPECT_LE(v->MemoryBytes(), bound);
    }
    std::printf("\n");
    EXPECT_LE(grown, bound);

    // One more set is past the limit: refused, and the memory stays where it was.
    Debug::Clear();
    const size_t full = test::LiveBytes();
    EXPECT_FALSE(tracker->AddTrackableSet(SyntheticSet("extra", 1, kKeypoints, 7), "extra"));
    EXPECT_TRUE(
        Debug::Contains("tracker: marker set \"extra\" refused: 50 marker sets are added already", LogLevel::Error));
    EXPECT_LT(test::LiveBytes(), full + 64 * 1024);
    EXPECT_EQ(tracker->ImageNames().size(), size_t(kSets * kPerSet));
  }
}

}  // namespace
}  // namespace arstage
