// Detection against a database of 1,000 references on one worker thread, and
// the quality figures on a synthetic set of views: recall, false detections on
// frames without a target, median corner error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include <opencv2/features2d.hpp>
#include "BenchData.h"
#include "BenchFigures.h"
#include "platform/vision/Detector.h"

using namespace arstage;
using namespace arstage::vision;

namespace {

// The two lists run in parallel: the picture at index i is the one reference i was compiled from,
// so a single index both picks what to render and names the right answer. The reference list is
// held by shared pointer, so several detectors can work on one copy.
struct Db {
  std::shared_ptr<ReferenceList> refs = std::make_shared<ReferenceList>();
  std::vector<cv::Mat> pictures;
};

// The library may call a benchmark function several times while it settles on an iteration count,
// so a database is decoded once per count and kept for the process. Adding another count leaves
// references handed out earlier valid, because std::map doesn't move its nodes.
Db& Database(int count) {
  static std::map<int, Db> cache;
  auto it = cache.find(count);
  if (it != cache.end()) return it->second;
  Db& db = cache[count];
  auto bytes = bench::GeneratedSetBytes(count);
  std::string err;
  auto set = ReadMarkerSet(bytes, &err);
  for (auto& m : set->images) {
    // Decode before the move two lines down, which gives the marker image's contents to the
    // reference.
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

// Frames are rendered before the timed loop, and the loop cycles through them, so the figure
// covers extraction and detection but not rendering.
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
    // 37 shares no factor with 100 or 1000, so the 16 frames show 16 different references. With a
    // count of 100, frame 3 shows 111 % 100 = 11.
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

// Extraction alone. The detector is given no references, and the database is there just to supply
// the picture in the view.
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

// Quality and time per view over a synthetic set of views, one thread
// (OpenCV's own threads pinned to one, as the figure is per thread): the
// tracker's recognition (features, search of every reference, checks)
// interleaved, view by view, with its anchor, OpenCV's ORB extracting as
// many features from the same view.
void QualityReport(int count, int views, int empties, bench::Figures& figures) {
  Db& db = Database(count);
  Detector det;
  det.SetReferences(db.refs);
  const cv::Size fs(640, 480);
  const double f = FocalForFov(640, 60);
  int hits = 0, wrong = 0, falseOnEmpty = 0;
  std::vector<double> errors, ms, anchorMs;
  cv::Ptr<cv::ORB> orb = cv::ORB::create(DefaultFeatureConfig().frameFeatures);
  for (int i = 0; i < views; ++i) {
    RandomViewSpec spec;
    // The seeds depend on i alone, so runs repeat. CompareConfigurations and Phases use the same
    // seeds and the same choice of reference, which keeps their figures comparable with these.
    RandomView v = MakeRandomView(480, 360, fs, f, spec, 50000 + i);
    // 7919 is prime and shares no factor with 1000, so among 1000 references none comes up twice
    // in the first 1000 views: views 0, 1 and 2 show references 0, 919 and 838.
    int ref = (i * 7919) % count;
    v.target.reference = ref;
    cv::Mat g = Gray(RenderView(MakeBackground(70000 + i), db.pictures, {v.target}, v.effects, i));
    // Declared outside the timed lambda so that the matches can be scored after the clock has
    // stopped.
    std::vector<TargetMatch> r;
    ms.push_back(bench::Millis([&] {
      FrameFeatures ff;
      det.Extract(g, ff);
      r = det.Detect(ff, nullptr);
    }));
    anchorMs.push_back(bench::Millis([&] {
      std::vector<cv::KeyPoint> k;
      cv::Mat d;
      orb->detectAndCompute(g, cv::noArray(), k, d);
    }));
    // 480 x 360 must be the size given to MakeRandomView above. True and found corners are
    // projected from the same rectangle, so corner k of one belongs to corner k of the other.
    auto truth = ProjectCorners(v.target.homography, 480, 360);
    bool got = false;
    for (auto& m : r) {
      // A match naming another reference counts as wrong and adds no corner error. A view can
      // still be a hit if another of its matches names the right one.
      if (m.reference != ref) {
        ++wrong;
        continue;
      }
      got = true;
      auto c = ProjectCorners(m.homography, 480, 360);
      // A right match adds four distances, so the median is taken over corners, not over views.
      for (int k = 0; k < 4; ++k) errors.push_back(std::hypot(c[k].x - truth[k].x, c[k].y - truth[k].y));
    }
    if (got) ++hits;
  }
  for (int i = 0; i < empties; ++i) {
    // With no targets the frame is background alone, so whatever Detect returns is false.
    // Detections are summed, so a frame with two counts twice.
    cv::Mat g = Gray(RenderView(MakeBackground(90000 + i), db.pictures, {}, {}, i));
    FrameFeatures ff;
    det.Extract(g, ff);
    falseOnEmpty += int(det.Detect(ff, nullptr).size());
  }
  std::sort(errors.begin(), errors.end());
  // -1 marks a run without a single right match, which 0 would pass off as a perfect fit.
  double median = errors.empty() ? -1 : errors[errors.size() / 2];
  std::printf(
      "quality, %d references, %d views: recall %.1f%% (%d/%d), wrong-reference detections %d, "
      "false detections on %d empty frames %d, corner error median %.2f px\n",
      count, views, 100.0 * hits / views, hits, views, wrong, empties, falseOnEmpty, median);
  const double med = bench::Median(ms), worst = bench::Worst(ms), anchor = bench::Median(anchorMs);
  figures.Row("detection among 1,000 images, 640x480, median of " + std::to_string(views) + " views",
              bench::Fmt("%.1f ms", med), bench::Fmt("OpenCV ORB (2,500 features) on the same views %.1f ms", anchor),
              med / anchor, "< 30 ms", med < 30);
  // The two worst times may come from different views. The floor of 1e-9 keeps the ratio from
  // dividing by zero.
  figures.Row("detection among 1,000 images, worst view", bench::Fmt("%.1f ms", worst),
              bench::Fmt("ORB, worst view %.1f ms", bench::Worst(anchorMs)),
              worst / std::max(1e-9, bench::Worst(anchorMs)), "< 50 ms", worst < 50);
}

// The references with every n-th feature only.
std::shared_ptr<ReferenceList> Thinned(const ReferenceList& refs, int every) {
  auto out = std::make_shared<ReferenceList>();
  for (const auto& r : refs) {
    auto t = std::make_shared<Reference>(*r);
    t->points.clear(), t->octaves.clear(), t->angleCodes.clear(), t->sizeCodes.clear();
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < r->points.size(); i += size_t(every)) {
      t->points.push_back(r->points[i]);
      t->octaves.push_back(r->octaves[i]);
      t->angleCodes.push_back(r->angleCodes[i]);
      t->sizeCodes.push_back(r->sizeCodes[i]);
      bytes.insert(bytes.end(), r->descriptors.ptr<uint8_t>(int(i)), r->descriptors.ptr<uint8_t>(int(i)) + 32);
    }
    t->descriptorBytes = std::move(bytes);
    // This Mat is a header over descriptorBytes and owns nothing, so the bytes must be moved into
    // the reference first and not resized afterwards.
    t->descriptors = cv::Mat(int(t->points.size()), 32, CV_8U, t->descriptorBytes.data());
    // Rounds up to count the kept positions below the old limit: with 5 indexed and every 2nd
    // kept, positions 0, 2 and 4 stay, and (5 + 1) / 2 = 3.
    t->indexed = (r->indexed + every - 1) / every;
    out->push_back(t);
  }
  return out;
}

// Configurations side by side on the same views, interleaved view by view
// (for tuning: ARSTAGE_BENCH_AB=1): time and recall of each.
void CompareConfigurations(int views) {
  Db& db = Database(1000);
  struct Config {
    const char* name;
    FeatureConfig features;
    DetectorParams params;
    int keepEvery = 1;  // reference features kept: every n-th
  };
  std::vector<Config> configs;
  // Keep this entry first: the printed ratios divide by the median of configuration 0.
  configs.push_back({"as built", DefaultFeatureConfig(), {}, 1});
  {
    Config c{"wider scan (10 bits, 384)", DefaultFeatureConfig(), {}, 1};
    c.params.index.maxCheckDistance = 10;
    c.params.index.maxScan = 384;
    configs.push_back(c);
  }
  {
    Config c{"2,000 frame features", DefaultFeatureConfig(), {}, 1};
    // Changes the frame side alone; the references keep the features they were compiled with.
    c.features.frameFeatures = 2000;
    configs.push_back(c);
  }
  {
    Config c{"every 2nd reference feature", DefaultFeatureConfig(), {}, 2};
    configs.push_back(c);
  }
  {
    Config c{"10 candidates always", DefaultFeatureConfig(), {}, 1};
    c.params.alwaysChecked = 10;
    configs.push_back(c);
  }
  {
    Config c{"only the best candidate", DefaultFeatureConfig(), {}, 1};
    c.params.alwaysChecked = 1;
    // 1 << 20 is 1,048,576, far above the few thousand features asked of a frame.
    c.params.minLateCluster = 1 << 20;
    configs.push_back(c);
  }
  {
    Config c{"no refinement", DefaultFeatureConfig(), {}, 1};
    c.params.refine = false;
    configs.push_back(c);
  }
  std::vector<std::unique_ptr<Detector>> dets;
  for (auto& c : configs) {
    dets.push_back(std::make_unique<Detector>(c.features, c.params));
    dets.back()->SetReferences(c.keepEvery == 1 ? db.refs : Thinned(*db.refs, c.keepEvery));
  }
  std::vector<std::vector<double>> ms(configs.size());
  std::vector<int> hits(configs.size(), 0);
  for (int i = 0; i < views; ++i) {
    RandomView v = MakeRandomView(480, 360, {640, 480}, FocalForFov(640, 60), {}, 50000 + i);
    const int ref = (i * 7919) % 1000;
    v.target.reference = ref;
    cv::Mat g = Gray(RenderView(MakeBackground(70000 + i), db.pictures, {v.target}, v.effects, i));
    for (size_t c = 0; c < configs.size(); ++c) {
      std::vector<TargetMatch> r;
      ms[c].push_back(bench::Millis([&] {
        FrameFeatures ff;
        dets[c]->Extract(g, ff);
        r = dets[c]->Detect(ff, nullptr);
      }));
      for (auto& m : r) hits[c] += m.reference == ref;
    }
  }
  for (size_t c = 0; c < configs.size(); ++c)
    std::printf("%-24s median %.1f ms (%.2fx), worst %.1f ms, found %d/%d\n", configs[c].name, bench::Median(ms[c]),
                bench::Median(ms[c]) / bench::Median(ms[0]), bench::Worst(ms[c]), hits[c], views);
}

// Where a frame's time goes (ARSTAGE_BENCH_PHASES=1): the extraction, the
// index search alone (the same search Detect makes first), and the rest of
// Detect (clustering and checks), medians over the views beside OpenCV's ORB.
void Phases(int views) {
  Db& db = Database(1000);
  Detector det;
  det.SetReferences(db.refs);
  // An index of its own over the same references, so the search can be timed apart from Detect.
  auto indexed = AddToDatabase(nullptr, *db.refs);
  cv::Ptr<cv::ORB> orb = cv::ORB::create(DefaultFeatureConfig().frameFeatures);
  std::vector<double> orbMs, extractMs, indexMs, detectMs;
  for (int i = 0; i < views; ++i) {
    RandomView v = MakeRandomView(480, 360, {640, 480}, FocalForFov(640, 60), {}, 50000 + i);
    v.target.reference = (i * 7919) % 1000;
    cv::Mat g = Gray(RenderView(MakeBackground(70000 + i), db.pictures, {v.target}, v.effects, i));
    orbMs.push_back(bench::Millis([&] {
      std::vector<cv::KeyPoint> k;
      cv::Mat d;
      orb->detectAndCompute(g, cv::noArray(), k, d);
    }));
    // Lives outside the lambdas because the features extracted here feed both the index search and
    // Detect below.
    FrameFeatures ff;
    extractMs.push_back(bench::Millis([&] { det.Extract(g, ff); }));
    indexMs.push_back(bench::Millis([&] {
      // One slot for each frame descriptor, handed to the parts of the index in turn. The
      // allocation is inside the timed span.
      std::vector<IndexNear> near(size_t(ff.descriptors.rows));
      for (const auto& part : indexed->parts) part.index->QueryNear(ff.descriptors, 64, near, nullptr, part.first);
      benchmark::DoNotOptimize(near);
    }));
    // Detect repeats the index search, so its time includes that step. Clustering and checks are
    // roughly the difference: 12 ms for Detect and 8 ms for the search would leave about 4 ms.
    detectMs.push_back(bench::Millis([&] { benchmark::DoNotOptimize(det.Detect(ff, nullptr)); }));
  }
  const double orbMed = bench::Median(orbMs);
  auto line = [&](const char* what, const std::vector<double>& ms) {
    std::printf("%-34s median %6.2f ms (%.2fx ORB), worst %6.2f ms\n", what, bench::Median(ms), bench::Median(ms) / orbMed,
                bench::Worst(ms));
  };
  line("OpenCV ORB (anchor)", orbMs);
  line("extraction", extractMs);
  line("index search", indexMs);
  line("detect (search, clusters, checks)", detectMs);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cv::setNumThreads(1);
  int views = 400;
  // Text that isn't a number reads as 0 and is raised to 1, so the recall percentage never divides
  // by zero.
  if (const char* v = std::getenv("ARSTAGE_BENCH_VIEWS")) views = std::max(1, std::atoi(v));
  // Being set is enough, whatever the value. This mode is tested first, so it wins if both
  // variables are set, and either mode returns before the goals and the registered benchmarks run.
  if (std::getenv("ARSTAGE_BENCH_PHASES")) {
    Phases(views);
    return 0;
  }
  if (std::getenv("ARSTAGE_BENCH_AB")) {
    CompareConfigurations(views);
    return 0;
  }
  bench::Figures figures;
  figures.Header();
  // The default 400 views bring 100 empty frames; fewer than 4 views bring none.
  QualityReport(1000, views, views / 4, figures);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The exit code reflects the goal rows of QualityReport; timings from the registered benchmarks
  // don't affect it.
  return figures.missed ? 1 : 0;
}
