// Main-thread tracking cost of found targets, time to first report of a
// target entering the view (database of 1,000 references, 30 fps camera), and
// corner jitter of a still target under sensor noise.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include "BenchData.h"
#include "BenchFigures.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/VisionTracker.h"

using namespace arstage;
using namespace arstage::vision;

namespace {

struct Pictures {
  std::vector<uint8_t> bytes;
  std::vector<cv::Mat> pictures;
  std::vector<std::string> names;
};

const Pictures& Db() {
  static Pictures p = [] {
    Pictures out;
    out.bytes = bench::GeneratedSetBytes(1000);
    std::string err;
    auto set = ReadMarkerSet(out.bytes, &err);
    for (int i = 0; i < 8; ++i) {  // only the first few are ever shown
      out.pictures.push_back(DecodeMarkerImageColor(set->images[i]));
      out.names.push_back(set->images[i].name);
    }
    return out;
  }();
  return p;
}

// Frames of one still or moving scene, rendered ahead so only tracking is timed.
std::vector<cv::Mat> Frames(const std::string& mode, int targets, int n) {
  SyntheticSpec s;
  s.mode = mode;
  s.frames = n;
  s.targets = targets;
  s.noise = 3;
  SyntheticSource src(s, Db().pictures, Db().names);
  std::string err;
  src.Open(&err);
  std::vector<cv::Mat> out;
  for (cv::Mat f; src.Read(f);) out.push_back(f.clone());
  return out;
}

// Main-thread cost per frame of following 4 found targets while recognition
// keeps running on the worker (the tracker may hold more targets than are in
// view, so it keeps searching), interleaved frame by frame with its anchor:
// OpenCV's pyramid and Lucas-Kanade flow of as many points (4 x 72) between
// the same two frames. OpenCV's threads pinned to one: a per-thread figure.
void TrackingFigure(bench::Figures& figures) {
  auto frames = Frames("path", 4, 600);
  VisionTrackerConfig c;
  c.maxTargets = 8;
  VisionTracker tracker(c);
  tracker.AddTrackableSet(Db().bytes, "db");
  tracker.Start();
  size_t k = 100;
  for (int i = 0; i < 60; ++i, ++k) {  // until all four are found
    tracker.ProcessFrame(frames[k].data, 640, 480, frames[k].step);
    tracker.WaitForWorker();
  }
  std::vector<double> ours, anchor;
  size_t tracked = 0;
  std::vector<cv::Mat> pa, pb;
  std::vector<cv::Point2f> pts, next;
  std::vector<uchar> status;
  std::vector<float> err;
  for (int n = 0; n < 300; ++n, ++k) {
    const cv::Mat& f = frames[100 + (k % 380)];
    const cv::Mat& prev = frames[100 + ((k + 379) % 380)];
    tracker.ProcessFrame(f.data, 640, 480, f.step);
    ours.push_back(tracker.LastFrameMilliseconds());
    tracked += tracker.Targets().size();
    // The previous frame's pyramid is at hand, as it is in the tracker.
    cv::Mat ga, gb;
    cv::cvtColor(prev, ga, cv::COLOR_BGR2GRAY);
    cv::goodFeaturesToTrack(ga, pts, 4 * 72, 0.01, 6);
    cv::buildOpticalFlowPyramid(ga, pa, cv::Size(21, 21), 3);
    anchor.push_back(bench::Millis([&] {
      cv::cvtColor(f, gb, cv::COLOR_BGR2GRAY);
      cv::buildOpticalFlowPyramid(gb, pb, cv::Size(21, 21), 3);
      cv::calcOpticalFlowPyrLK(pa, pb, pts, next, status, err, cv::Size(21, 21), 3);
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the rest of a frame: the worker runs
  }
  const double a = bench::Median(ours), b = bench::Median(anchor);
  figures.Row(bench::Fmt("tracking 4 targets, main thread, detection running (%.2f tracked per frame)",
                         double(tracked) / ours.size()),
              bench::Fmt("%.2f ms", a), bench::Fmt("OpenCV pyramid + LK of 4 x 72 points %.2f ms", b), a / b, "< 5 ms",
              a < 5);
}

// A target enters the view; frames arrive every 33 ms as from a camera.
void FramesToFind() {
  std::vector<int> delays;
  for (int trial = 0; trial < 6; ++trial) {
    VisionTracker tracker;
    tracker.AddTrackableSet(Db().bytes, "db");
    tracker.Start();
    // First frames: background only; then the target, filling about 1/3 of the frame.
    cv::Mat bg = MakeBackground(4000 + trial);
    for (int i = 0; i < 10; ++i) {
      tracker.ProcessFrame(bg.data, 640, 480, bg.step);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    tracker.WaitForWorker();  // the index is built on the worker's first job
    for (int i = 0; i < 3; ++i) {
      tracker.ProcessFrame(bg.data, 640, 480, bg.step);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    cv::Matx33d h = ViewHomography(480, 360, {640, 480}, FocalForFov(640, 60), 10.0 * trial, 20, 30 * trial, 0.6,
                                   {320 + 10.0 * trial, 240});
    int found = -1;
    for (int i = 0; i < 30 && found < 0; ++i) {
      ViewEffects fx;
      fx.noiseSigma = 3;
      fx.blurSigma = 0.6;
      cv::Mat f = RenderView(bg, Db().pictures, {{trial % 8, h}}, fx, i);
      auto t0 = std::chrono::steady_clock::now();
      tracker.ProcessFrame(f.data, 640, 480, f.step);
      for (auto& e : tracker.TakeEvents())
        if (e.type == TrackerEventType::Found && e.trackable.name == Db().names[trial % 8]) found = i;
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(33));
    }
    delays.push_back(found);
  }
  std::printf("frames from coming into view to Found (0 = the first frame it is in), 1,000 references, 30 fps:");
  for (int d : delays) std::printf(" %d", d);
  std::printf("\n");
}

void Jitter() {
  auto frames = Frames("still", 1, 90);
  VisionTracker tracker;
  tracker.AddTrackableSet(Db().bytes, "db");
  tracker.Start();
  std::vector<std::array<Vector2, 4>> seen;
  for (auto& f : frames) {
    tracker.ProcessFrame(f.data, 640, 480, f.step);
    tracker.WaitForWorker();
    if (!tracker.Targets().empty()) seen.push_back(tracker.Targets()[0].corners);
  }
  if (seen.size() > 60) seen.erase(seen.begin(), seen.end() - 60);
  double worst = 0;
  for (int k = 0; k < 4; ++k)
    for (int axis = 0; axis < 2; ++axis) {
      double m = 0, v = 0;
      for (auto& c : seen) m += axis ? c[k].y : c[k].x;
      m /= seen.size();
      for (auto& c : seen) v += std::pow((axis ? c[k].y : c[k].x) - m, 2);
      worst = std::max(worst, std::sqrt(v / seen.size()));
    }
  std::printf("still target, sensor noise sigma 3: corner jitter (std over %zu frames), worst corner axis %.3f px\n",
              seen.size(), worst);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "--version") {
      std::printf("bench_track: tracking cost with detection running, time to find, jitter\n");
      return 0;
    }
  }
  cv::setNumThreads(1);
  bench::Figures figures;
  figures.Header();
  TrackingFigure(figures);
  FramesToFind();
  Jitter();
  return figures.missed ? 1 : 0;
}
