// Recognition on hard views, through the tracker as arstage-track --sync runs
// it: references of varied structure compiled as arstage-markerset compiles
// them; tilted up to 50 degrees, partly out of view, covered, blurred, noisy,
// dim; four small markers at once; frames without any marker. The full set
// (more views of each kind) is bench/vision/bench_recognition.
#include <gtest/gtest.h>

#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/HardViewSet.h"
#include "platform/vision/VisionTracker.h"

namespace arstage {
namespace {

using namespace vision;

TEST(HardViews, FoundRatesFalseDetectionsAndCornerError) {
  HardViewSetSpec spec;
  spec.references = 12;
  spec.viewsPerCategory = 12;
  spec.quadFrames = 10;
  spec.emptyFrames = 100;
  spec.seed = 5;
  HardViewSet set(spec);
  MarkerSet ms;
  ms.features = FeatureParams(DefaultFeatureConfig());
  for (size_t i = 0; i < set.Pictures().size(); ++i) {
    MarkerImage m;
    std::string err;
    ASSERT_TRUE(BuildMarkerImage(set.Names()[i], 100, set.Pictures()[i], MarkerImageEncoding::Jpeg,
                                 DefaultFeatureConfig(), m, &err))
        << set.Names()[i] << ": " << err;
    ms.images.push_back(std::move(m));
  }
  std::string err;
  auto bytes = WriteMarkerSet(ms, &err);
  ASSERT_TRUE(bytes) << err;

  VisionTrackerConfig config;
  config.sync = true;
  VisionTracker tracker(config);
  ASSERT_TRUE(tracker.AddTrackableSet(*bytes, "hard"));
  tracker.Start();
  HardTally tally;
  for (const cv::Mat& p : set.Pictures()) tally.sizes.push_back(p.size());
  for (int i = 0; i < set.Count(); ++i) {
    const HardView v = set.View(i);
    tracker.ProcessFrame(v.frame.data, v.frame.cols, v.frame.rows, v.frame.step);
    std::vector<HardDetection> found;
    for (const VisionTarget& t : tracker.Targets()) {
      HardDetection d;
      d.name = t.name;
      for (int k = 0; k < 4; ++k) d.corners[k] = {t.corners[k].x, t.corners[k].y};
      found.push_back(d);
    }
    tally.Add(v, set.Names(), found);
  }
  SCOPED_TRACE(tally.Report());
  EXPECT_GE(tally.RequiredSingleRate(), 0.97) << "single views, tilt up to 45 degrees, at least 70% in view";
  EXPECT_GE(tally.QuadRate(), 0.95) << "four markers at once, each under 15% of the frame";
  EXPECT_EQ(tally.emptyFrames, spec.emptyFrames);
  EXPECT_EQ(tally.falseOnEmpty, 0) << "frames without markers";
  EXPECT_EQ(tally.falseOnMarkers, 0) << "a wrong name, or the right one far from where it is";
  EXPECT_LE(tally.MedianCornerError(), 1.0) << "pixels";
  std::printf("%s", tally.Report().c_str());
}

}  // namespace
}  // namespace arstage
