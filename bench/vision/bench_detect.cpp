// Detection against a database of 1,000 references on one worker thread, and
// the quality figures on a synthetic set of views: recall, false detections on
// frames without a target, median corner error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "BenchData.h"
#include "platform/vision/Detector.h"

using namespace arstage;
using namespace arstage::vision;

namespace {

struct Db {
  std::shared_ptr<ReferenceList> refs = std::make_shared<ReferenceList>();
  std::vector<cv::Mat> pictures;
};

Db& Database(int count) {
  static std::map<int, Db> cache;
  auto it = cache.find(count);
  if (it != cache.end()) return it->second;
  Db& db = cache[count];
  auto bytes = bench::GeneratedSetBytes(count);
  std::string err;
  auto set = ReadMarkerSet(bytes, &err);
  for (auto& m : set->images) {
    cv::Mat pic = DecodeMarkerImageColor(m);
    db.pictures.push_back(pic);
    db.refs->push_back(Reference::FromMarkerImage(std::move(m), "bench"));
  }
  return db;
}

cv::Mat Gray(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

void BM_DetectFrame(benchmark::State& state) {
  const int count = int(state.range(0));
  Db& db = Database(count);
  Detector det;
  det.SetReferences(db.refs);
  const cv::Size fs(640, 480);
  const double f = FocalForFov(640, 60);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 16; ++i) {
    RandomView v = MakeRandomView(480, 360, fs, f, {}, 1000 + i);
    int ref = i * 37 % count;
    v.target.reference = ref;
    frames.push_back(Gray(RenderView(MakeBackground(i), db.pictures, {v.target}, v.effects, i)));
  }
  size_t k = 0, found = 0;
  for (auto _ : state) {
    FrameFeatures ff;
    det.Extract(frames[k % frames.size()], ff);
    auto r = det.Detect(ff, nullptr);
    found += r.size();
    benchmark::DoNotOptimize(r);
    ++k;
  }
  state.counters["refs"] = count;
  state.counters["found_per_frame"] = double(found) / k;
}
BENCHMARK(BM_DetectFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExtractFrame(benchmark::State& state) {
  Db& db = Database(1000);
  Detector det;
  RandomView v = MakeRandomView(480, 360, {640, 480}, FocalForFov(640, 60), {}, 5);
  cv::Mat g = Gray(RenderView(MakeBackground(3), db.pictures, {v.target}, v.effects, 3));
  for (auto _ : state) {
    FrameFeatures ff;
    det.Extract(g, ff);
    benchmark::DoNotOptimize(ff);
  }
}
BENCHMARK(BM_ExtractFrame)->Unit(benchmark::kMillisecond);

// Quality over a synthetic set of views (not a timing): printed once.
void QualityReport(int count, int views, int empties) {
  Db& db = Database(count);
  Detector det;
  det.SetReferences(db.refs);
  const cv::Size fs(640, 480);
  const double f = FocalForFov(640, 60);
  int hits = 0, wrong = 0, falseOnEmpty = 0;
  std::vector<double> errors;
  std::vector<int> missByScale(4, 0), totalByScale(4, 0);
  double worstMs = 0, totalMs = 0;
  for (int i = 0; i < views; ++i) {
    RandomViewSpec spec;
    RandomView v = MakeRandomView(480, 360, fs, f, spec, 50000 + i);
    int ref = (i * 7919) % count;
    v.target.reference = ref;
    cv::Mat g = Gray(RenderView(MakeBackground(70000 + i), db.pictures, {v.target}, v.effects, i));
    auto t0 = std::chrono::steady_clock::now();
    FrameFeatures ff;
    det.Extract(g, ff);
    auto r = det.Detect(ff, nullptr);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    totalMs += ms;
    worstMs = std::max(worstMs, ms);
    auto truth = ProjectCorners(v.target.homography, 480, 360);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto& p : truth) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    int bucket = std::clamp(int((std::max((x1 - x0) / 640, (y1 - y0) / 480) - 0.25) / 0.1875), 0, 3);
    ++totalByScale[bucket];
    bool got = false;
    for (auto& m : r) {
      if (m.reference != ref) { ++wrong; continue; }
      got = true;
      auto c = ProjectCorners(m.homography, 480, 360);
      for (int k = 0; k < 4; ++k) errors.push_back(std::hypot(c[k].x - truth[k].x, c[k].y - truth[k].y));
    }
    if (got) ++hits; else ++missByScale[bucket];
  }
  for (int i = 0; i < empties; ++i) {
    cv::Mat g = Gray(RenderView(MakeBackground(90000 + i), db.pictures, {}, {}, i));
    FrameFeatures ff;
    det.Extract(g, ff);
    falseOnEmpty += int(det.Detect(ff, nullptr).size());
  }
  std::sort(errors.begin(), errors.end());
  double median = errors.empty() ? -1 : errors[errors.size() / 2];
  double p90 = errors.empty() ? -1 : errors[errors.size() * 9 / 10];
  std::printf("quality refs=%d views=%d: recall %.1f%% (%d/%d), wrong-reference detections %d, "
              "false detections on %d empty frames %d, corner error median %.2f px p90 %.2f px, "
              "detect mean %.1f ms worst %.1f ms\n",
              count, views, 100.0 * hits / views, hits, views, wrong, empties, falseOnEmpty, median, p90,
              totalMs / views, worstMs);
  std::printf("  misses by scale bucket [0.25-0.44, 0.44-0.63, 0.63-0.81, 0.81-1.0]: %d/%d %d/%d %d/%d %d/%d\n",
              missByScale[0], totalByScale[0], missByScale[1], totalByScale[1], missByScale[2], totalByScale[2],
              missByScale[3], totalByScale[3]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int views = 400;
  if (const char* v = std::getenv("ARSTAGE_BENCH_VIEWS")) views = std::atoi(v);
  QualityReport(1000, views, views / 4);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
