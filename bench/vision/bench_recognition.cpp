// Recognition on the hard view set: found rates by category, four small
// markers at once, false detections, corner error; the same views through a
// plain ORB + brute-force matching + RANSAC detector as the anchor.
//   ARSTAGE_HARD_VIEWS=N      views per category (default 60)
//   ARSTAGE_HARD_PICTURES=DIR reference pictures (PNG/JPEG) instead of procedural ones
//   ARSTAGE_HARD_DUMP=DIR     views with a miss or a false detection, drawn, as PNG files
//   ARSTAGE_HARD_NO_ANCHOR=1  skip the anchor
//   ARSTAGE_HARD_ONLY=I       run view I alone (to look into one)
//   ARSTAGE_HARD_SEED=N       another set of views (and references) than the default one
//   ARSTAGE_HARD_QUADS=N      four-marker frames (default 60)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "HardViewRun.h"
#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"

using namespace arstage;
using namespace arstage::vision;

namespace {

// The anchor: ORB on reference and frame, brute-force Hamming matching with
// the ratio test, homography by RANSAC, at least 15 inliers.
struct PlainDetector {
  cv::Ptr<cv::ORB> orb = cv::ORB::create(1500);
  // The three lists share the reference index, which also picks the name in Detect. A picture
  // without features still gets its entries, so the indices stay aligned.
  std::vector<std::vector<cv::KeyPoint>> refKps;
  std::vector<cv::Mat> refDesc;
  std::vector<cv::Size> sizes;
  explicit PlainDetector(const std::vector<cv::Mat>& pictures) {
    for (const cv::Mat& p : pictures) {
      std::vector<cv::KeyPoint> k;
      cv::Mat d;
      orb->detectAndCompute(p, cv::noArray(), k, d);
      refKps.push_back(k);
      refDesc.push_back(d);
      sizes.push_back(p.size());
    }
  }
  // Tries each reference on its own against the frame's features and fits one homography to the
  // surviving matches, so a reference is reported at most once per frame. names must be in the
  // order of the pictures given to the constructor.
  std::vector<HardDetection> Detect(const cv::Mat& frame, const std::vector<std::string>& names) {
    std::vector<cv::KeyPoint> k;
    cv::Mat d;
    orb->detectAndCompute(frame, cv::noArray(), k, d);
    std::vector<HardDetection> out;
    if (d.empty()) return out;
    cv::BFMatcher bf(cv::NORM_HAMMING);
    for (size_t r = 0; r < refDesc.size(); ++r) {
      if (refDesc[r].empty()) continue;
      std::vector<std::vector<cv::DMatch>> m;
      // The reference is the query and the frame the train side, so queryIdx points into refKps[r]
      // and trainIdx into k.
      bf.knnMatch(refDesc[r], d, m, 2);
      std::vector<cv::Point2f> a, b;
      // Keeps a match only if it is clearly better than the runner-up: with a second distance of
      // 40, a best of 30 passes (below 32) and 35 does not. Without a second neighbour there is
      // nothing to compare, so the match is dropped.
      for (auto& mm : m)
        if (mm.size() == 2 && mm[0].distance < 0.8f * mm[1].distance) {
          a.push_back(refKps[r][mm[0].queryIdx].pt);
          b.push_back(k[mm[0].trainIdx].pt);
        }
      // Fewer than 15 matches can never give the 15 inliers asked for below, so the fit is
      // skipped.
      if (a.size() < 15) continue;
      std::vector<uchar> mask;
      cv::Mat h = cv::findHomography(a, b, cv::RANSAC, 4.0, mask);
      // The matrix is empty when no homography could be fitted, so that is tested before it is
      // used.
      if (h.empty() || cv::countNonZero(mask) < 15) continue;
      HardDetection det;
      det.name = names[r];
      auto c = ProjectCorners(cv::Matx33d(h), sizes[r].width, sizes[r].height);
      for (int i = 0; i < 4; ++i) det.corners[i] = c[i];
      out.push_back(det);
    }
    return out;
  }
};

// Nearest rank without interpolation: for 100 values and p = 0.95 the index is 94.05 + 0.5, cut to
// 94, and p = 1 gives the largest. The vector is taken by value, so the caller's frame order
// survives the sort.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf(
          "bench_recognition: found rates of the vision tracker on the hard view set\n"
          "  ARSTAGE_HARD_VIEWS=N (views per category), ARSTAGE_HARD_PICTURES=DIR (photographs)\n");
      return 0;
    }
    if (a == "--version") {
      std::printf("bench_recognition 1\n");
      return 0;
    }
  }
  HardViewSetSpec spec;
  spec.references = 24;
  spec.viewsPerCategory = 60;
  spec.quadFrames = 60;
  spec.emptyFrames = 200;
  if (const char* v = std::getenv("ARSTAGE_HARD_VIEWS")) spec.viewsPerCategory = std::max(1, std::atoi(v));
  if (const char* v = std::getenv("ARSTAGE_HARD_QUADS")) spec.quadFrames = std::max(1, std::atoi(v));
  if (const char* v = std::getenv("ARSTAGE_HARD_SEED")) spec.seed = std::strtoull(v, nullptr, 10);
  if (const char* dir = std::getenv("ARSTAGE_HARD_PICTURES")) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      cv::Mat m = vision::ReadPicture(f.string());
      if (m.empty() || std::min(m.cols, m.rows) < 64) continue;
      spec.pictures.push_back(m);
      spec.pictureNames.push_back(f.stem().string());
    }
    std::printf("references: %zu pictures from %s\n", spec.pictures.size(), dir);
  }
  HardViewSet set(spec);
  auto bytes = bench::CompileHardSet(set);
  std::vector<HardView> views;
  const int only = std::getenv("ARSTAGE_HARD_ONLY") ? std::atoi(std::getenv("ARSTAGE_HARD_ONLY")) : -1;
  for (int i = 0; i < set.Count(); ++i) views.push_back(only < 0 || i == only ? set.View(i) : HardView{});
  if (only >= 0 && only < int(views.size()))
    for (int r : views[size_t(only)].references)
      std::fprintf(stderr, "view %d shows %s\n", only, set.Names()[r].c_str());
  std::string dump;
  if (const char* d = std::getenv("ARSTAGE_HARD_DUMP")) dump = d;
  bench::HardRun run = bench::RunHardSet(set, bytes, &views, dump);
  std::printf("vision tracker (sync), %zu references:\n%s", set.Pictures().size(), run.tally.Report().c_str());
  std::printf("  ms per frame: median %.1f, p95 %.1f, worst %.1f\n", Percentile(run.ms, 0.5), Percentile(run.ms, 0.95),
              Percentile(run.ms, 1.0));
  if (std::getenv("ARSTAGE_HARD_NO_ANCHOR")) return 0;
  PlainDetector plain(set.Pictures());
  HardTally anchor;
  for (const cv::Mat& p : set.Pictures()) anchor.sizes.push_back(p.size());
  for (int i = 0; i < set.Count(); ++i) {
    const HardView& v = views[size_t(i)];
    anchor.Add(v, set.Names(), plain.Detect(v.frame, set.Names()));
  }
  std::printf("anchor: plain ORB(1500) + brute force + ratio test + RANSAC, same views:\n%s", anchor.Report().c_str());
  return 0;
}
