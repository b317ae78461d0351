#pragma once
// Runs the vision tracker (sync mode, as arstage-track --sync) over a hard
// view set, frame after frame, and scores what it reports.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/HardViewSet.h"
#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"
#include "platform/vision/VisionTracker.h"

namespace arstage::bench {

// The set's pictures compiled as arstage-markerset compiles them.
inline std::vector<uint8_t> CompileHardSet(const vision::HardViewSet& set) {
  MarkerSet ms;
  ms.features = vision::FeatureParams(vision::DefaultFeatureConfig());
  for (size_t i = 0; i < set.Pictures().size(); ++i) {
    MarkerImage m;
    std::string err;
    if (vision::BuildMarkerImage(set.Names()[i], 100, set.Pictures()[i], MarkerImageEncoding::Jpeg,
                                 vision::DefaultFeatureConfig(), m, &err))
      ms.images.push_back(std::move(m));
  }
  std::string err;
  auto bytes = WriteMarkerSet(ms, &err);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

struct HardRun {
  vision::HardTally tally;
  std::vector<double> ms;  // per frame
};

// `views`: the set's views rendered ahead (empty: rendered here). With
// `dump` set, views with a miss or a false detection are written there as
// PNG files, the truth in green and what was reported in red.
inline HardRun RunHardSet(const vision::HardViewSet& set, const std::vector<uint8_t>& setBytes,
                          const std::vector<vision::HardView>* views = nullptr, const std::string& dump = "") {
  HardRun run;
  for (const cv::Mat& p : set.Pictures()) run.tally.sizes.push_back(p.size());
  VisionTrackerConfig config;
  config.sync = true;
  VisionTracker tracker(config);
  tracker.AddTrackableSet(setBytes, "hard");
  tracker.Start();
  for (int i = 0; i < set.Count(); ++i) {
    vision::HardView v = views ? (*views)[size_t(i)] : set.View(i);
    if (v.frame.empty()) continue;  // left out
    tracker.ProcessFrame(v.frame.data, v.frame.cols, v.frame.rows, v.frame.step);
    run.ms.push_back(tracker.LastFrameMilliseconds());
    std::vector<vision::HardDetection> found;
    for (const VisionTarget& t : tracker.Targets()) {
      vision::HardDetection d;
      d.name = t.name;
      for (int k = 0; k < 4; ++k) d.corners[k] = {t.corners[k].x, t.corners[k].y};
      found.push_back(d);
    }
    const auto before = run.tally;
    run.tally.Add(v, set.Names(), found);
    if (!dump.empty()) {
      int hitsBefore = before.quadFound, hitsAfter = run.tally.quadFound;
      for (const auto& c : before.byCategory) hitsBefore += c.first;
      for (const auto& c : run.tally.byCategory) hitsAfter += c.first;
      const bool miss = hitsAfter - hitsBefore < int(v.references.size());
      const bool wrong =
          run.tally.falseOnEmpty + run.tally.falseOnMarkers > before.falseOnEmpty + before.falseOnMarkers;
      if (miss || wrong) {
        cv::Mat img = v.frame.clone();
        auto poly = [&](const std::array<cv::Point2d, 4>& c, cv::Scalar col) {
          for (int k = 0; k < 4; ++k) cv::line(img, c[k], c[(k + 1) % 4], col, 1, cv::LINE_AA);
        };
        for (size_t k = 0; k < v.references.size(); ++k) {
          const cv::Size sz = run.tally.sizes[v.references[k]];
          poly(vision::ProjectCorners(v.truth[k], sz.width, sz.height), {0, 255, 0});
        }
        for (const auto& d : found) poly(d.corners, {0, 0, 255});
        char name[256];
        std::snprintf(name, sizeof name, "%s/%04d-%s%s.png", dump.c_str(), i, miss ? "miss" : "", wrong ? "false" : "");
        vision::WritePicture(name, img);
      }
    }
  }
  return run;
}

}  // namespace arstage::bench
