#include "platform/vision/Detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "platform/vision/Synthetic.h"

namespace arstage::vision {

namespace {
constexpr int kCell = 16;

cv::Point2f Apply(const cv::Matx33d& h, cv::Point2f p) {
  cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1);
  return {float(v[0] / v[2]), float(v[1] / v[2])};
}

bool FitHomography(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double threshold,
                   cv::Matx33d& h, std::vector<uchar>& mask) {
  if (src.size() < 4) return false;
  cv::Mat m = cv::findHomography(src, dst, cv::RANSAC, threshold, mask, 1000, 0.995);
  if (m.empty()) return false;
  h = cv::Matx33d(m);
  return true;
}

int CountMask(const std::vector<uchar>& mask) { return int(std::count(mask.begin(), mask.end(), uchar(1))); }

void KeepMasked(std::vector<cv::Point2f>& a, std::vector<cv::Point2f>& b, const std::vector<uchar>& mask) {
  size_t o = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (mask[i]) a[o] = a[i], b[o] = b[i], ++o;
  a.resize(o);
  b.resize(o);
}
}  // namespace

const cv::Mat& Reference::Gray() const {
  std::call_once(decodeOnce_, [this] {
    MarkerImage m;
    m.imageWidth = width;
    m.imageHeight = height;
    m.encoding = encoding;
    m.image = encoded;
    gray_ = DecodeMarkerImageGray(m);
  });
  return gray_;
}

std::shared_ptr<Reference> Reference::FromMarkerImage(MarkerImage&& image, const std::string& setName) {
  auto r = std::make_shared<Reference>();
  r->name = std::move(image.name);
  r->setName = setName;
  r->widthMm = image.widthMm;
  r->width = image.imageWidth;
  r->height = image.imageHeight;
  r->points.reserve(image.keypoints.size());
  r->octaves.reserve(image.keypoints.size());
  for (const MarkerKeypoint& k : image.keypoints) {
    r->points.emplace_back(k.x, k.y);
    r->octaves.push_back(k.octave);
  }
  r->descriptors = cv::Mat(int(image.keypoints.size()), 32, CV_8U);
  if (!image.descriptors.empty()) std::memcpy(r->descriptors.data, image.descriptors.data(), image.descriptors.size());
  r->encoding = image.encoding;
  r->encoded = std::move(image.image);
  return r;
}

bool PlausibleHomography(const cv::Matx33d& h, int w, int hgt, cv::Size frame) {
  auto c = ProjectCorners(h, w, hgt);
  for (auto& p : c)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 20 * frame.width ||
        std::abs(p.y) > 20 * frame.height)
      return false;
  // Every corner must be in front of the camera (positive w of the projection).
  const double xs[4] = {0, double(w), double(w), 0}, ys[4] = {0, 0, double(hgt), double(hgt)};
  for (int i = 0; i < 4; ++i)
    if ((h * cv::Vec3d(xs[i], ys[i], 1))[2] <= 0) return false;
  double minEdge = 1e18, maxEdge = 0, area = 0;
  for (int i = 0; i < 4; ++i) {
    cv::Point2d a = c[i], b = c[(i + 1) % 4], d = c[(i + 2) % 4];
    cv::Point2d e1 = b - a, e2 = d - b;
    if (e1.x * e2.y - e1.y * e2.x <= 0) return false;  // concave or mirrored
    double len = std::hypot(e1.x, e1.y);
    minEdge = std::min(minEdge, len);
    maxEdge = std::max(maxEdge, len);
    area += a.x * b.y - b.x * a.y;
  }
  area = std::abs(area) / 2;
  if (area < 400 || area > 16.0 * frame.area()) return false;
  if (minEdge < 0.12 * maxEdge) return false;
  return true;
}

Detector::Detector(FeatureConfig features, DetectorParams params)
    : features_(features), params_(params), refs_(std::make_shared<ReferenceList>()) {}

void Detector::SetReferences(std::shared_ptr<const ReferenceList> refs) {
  if (!refs) refs = std::make_shared<ReferenceList>();
  if (refs == refs_) return;
  refs_ = std::move(refs);
  std::vector<const cv::Mat*> desc;
  desc.reserve(refs_->size());
  for (const auto& r : *refs_) desc.push_back(&r->descriptors);
  index_.Build(desc);
}

void Detector::Extract(const cv::Mat& gray, FrameFeatures& f) const {
  f.gray = gray;
  ExtractFeatures(gray, features_.frameFeatures, features_, f.keypoints, f.descriptors);
  f.cellsX = (gray.cols + kCell - 1) / kCell;
  f.cellsY = (gray.rows + kCell - 1) / kCell;
  f.cells.assign(size_t(f.cellsX) * f.cellsY, {});
  for (int i = 0; i < int(f.keypoints.size()); ++i) {
    int cx = std::clamp(int(f.keypoints[i].pt.x) / kCell, 0, f.cellsX - 1);
    int cy = std::clamp(int(f.keypoints[i].pt.y) / kCell, 0, f.cellsY - 1);
    f.cells[size_t(cy) * f.cellsX + cx].push_back(i);
  }
}

std::vector<TargetMatch> Detector::Detect(const FrameFeatures& frame, const std::vector<uint8_t>* excluded) const {
  std::vector<TargetMatch> out;
  if (refs_->empty() || frame.descriptors.empty()) return out;
  std::vector<IndexHit> hits;
  index_.Query(frame.descriptors, hits, excluded);
  std::vector<int> votes(refs_->size(), 0);
  for (const IndexHit& h : hits)
    if (h.reference >= 0 && h.distance <= params_.maxVoteDistance && h.distance < params_.voteRatio * h.second)
      ++votes[h.reference];
  std::vector<int> order;
  for (int r = 0; r < int(votes.size()); ++r)
    if (votes[r] >= params_.minVotes) order.push_back(r);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return votes[a] > votes[b]; });
  // Far behind the leader is noise, unless several targets are in view (then
  // each has a fair share of the votes).
  if (!order.empty()) {
    const int floor = std::max(params_.minVotes, votes[order[0]] / 5);
    order.erase(std::remove_if(order.begin(), order.end(), [&](int r) { return votes[r] < floor; }), order.end());
  }
  if (int(order.size()) > params_.maxCandidates) order.resize(params_.maxCandidates);
  for (int r : order) {
    TargetMatch m;
    if (CheckCandidate(frame, r, m)) {
      m.votes = votes[r];
      out.push_back(std::move(m));
    }
  }
  return out;
}

bool Detector::CheckCandidate(const FrameFeatures& frame, int refId, TargetMatch& out) const {
  const Reference& ref = *(*refs_)[refId];
  const int nq = frame.descriptors.rows, nr = ref.descriptors.rows;
  if (nr < 4) return false;
  // Exhaustive match of the frame against this one reference, ratio-tested.
  std::vector<uint64_t> rw(size_t(nr) * 4);
  std::memcpy(rw.data(), ref.descriptors.data, size_t(nr) * 32);
  std::vector<cv::Point2f> src, dst;
  for (int q = 0; q < nq; ++q) {
    uint64_t qw[4];
    std::memcpy(qw, frame.descriptors.ptr<uint8_t>(q), 32);
    int best = 1 << 30, second = 1 << 30, bi = -1;
    for (int i = 0; i < nr; ++i) {
      int d = HammingDistance256(qw, &rw[size_t(i) * 4]);
      if (d < best) second = best, best = d, bi = i;
      else if (d < second) second = d;
    }
    if (bi >= 0 && best <= 80 && best < params_.matchRatio * second) {
      src.push_back(ref.points[bi]);
      dst.push_back(frame.keypoints[q].pt);
    }
  }
  if (int(src.size()) < params_.minMatches) return false;
  cv::Matx33d h;
  std::vector<uchar> mask;
  if (!FitHomography(src, dst, params_.ransacThreshold, h, mask)) return false;
  if (CountMask(mask) < params_.minInliers) return false;
  if (!PlausibleHomography(h, ref.width, ref.height, frame.gray.size())) return false;
  if (!Guided(frame, refId, h, params_.guidedRadius, out)) return false;
  if (params_.refine) Refine(frame, refId, out);
  return PlausibleHomography(out.homography, ref.width, ref.height, frame.gray.size());
}

bool Detector::Guided(const FrameFeatures& frame, int refId, const cv::Matx33d& h, double radius,
                      TargetMatch& out) const {
  const Reference& ref = *(*refs_)[refId];
  std::vector<cv::Point2f> src, dst;
  int predicted = 0;
  // Frame pixels per reference pixel, as pyramid levels.
  const double det = std::abs(h(0, 0) * h(1, 1) - h(0, 1) * h(1, 0)) / (h(2, 2) * h(2, 2));
  const int octaveShift = int(std::lround(0.5 * std::log(std::max(det, 1e-9)) / std::log(double(features_.scaleFactor))));
  const double r2 = radius * radius;
  const int reach = int(std::ceil(radius / kCell));
  for (int i = 0; i < int(ref.points.size()); ++i) {
    cv::Point2f p = Apply(h, ref.points[i]);
    if (!(p.x >= 0 && p.y >= 0 && p.x < frame.gray.cols && p.y < frame.gray.rows)) continue;
    // Points described at a scale the frame's pyramid cannot show are not expected.
    int seenAt = ref.octaves[i] + octaveShift;
    if (seenAt >= 0 && seenAt < features_.pyramidLevels) ++predicted;
    int cx = int(p.x) / kCell, cy = int(p.y) / kCell;
    const uint8_t* rd = ref.descriptors.ptr<uint8_t>(i);
    uint64_t rw[4];
    std::memcpy(rw, rd, 32);
    int best = params_.guidedMaxDistance + 1, bj = -1;
    for (int y = std::max(0, cy - reach); y <= std::min(frame.cellsY - 1, cy + reach); ++y)
      for (int x = std::max(0, cx - reach); x <= std::min(frame.cellsX - 1, cx + reach); ++x)
        for (int j : frame.cells[size_t(y) * frame.cellsX + x]) {
          cv::Point2f d = frame.keypoints[j].pt - p;
          if (d.x * d.x + d.y * d.y > r2) continue;
          uint64_t fw[4];
          std::memcpy(fw, frame.descriptors.ptr<uint8_t>(j), 32);
          int dist = HammingDistance256(rw, fw);
          if (dist < best) best = dist, bj = j;
        }
    if (bj >= 0) {
      src.push_back(ref.points[i]);
      dst.push_back(frame.keypoints[bj].pt);
    }
  }
  if (int(src.size()) < params_.minInliers) return false;
  cv::Matx33d h2;
  std::vector<uchar> mask;
  if (!FitHomography(src, dst, 3.0, h2, mask)) return false;
  // Matches searched near a prediction agree with it more easily than matches
  // found freely: a real target answers for a good share of the points it
  // should show, a wrong prediction for few.
  int inliers = CountMask(mask);
  if (inliers < params_.minInliers || inliers < 0.15 * predicted) return false;
  KeepMasked(src, dst, mask);
  out.reference = refId;
  out.homography = h2;
  out.refPoints = std::move(src);
  out.framePoints = std::move(dst);
  return true;
}

void Detector::Refine(const FrameFeatures& frame, int refId, TargetMatch& m) const {
  const Reference& ref = *(*refs_)[refId];
  const cv::Mat& g = ref.Gray();
  if (g.empty() || m.refPoints.size() < 8) return;
  // The frame seen through the homography, in reference pixels: residual
  // misalignment is small, so Lucas-Kanade finds it to a fraction of a pixel.
  cv::Mat warped, valid;
  cv::warpPerspective(frame.gray, warped, cv::Mat(m.homography), g.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REPLICATE);
  cv::Mat ones(frame.gray.size(), CV_8U, cv::Scalar(255));
  cv::warpPerspective(ones, valid, cv::Mat(m.homography), g.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
  // Match the frame's brightness to the reference's (lighting differs).
  cv::Scalar gm, gs, wm, ws;
  cv::meanStdDev(g, gm, gs, valid);
  cv::meanStdDev(warped, wm, ws, valid);
  if (ws[0] < 1 || gs[0] < 1) return;
  cv::Mat norm;
  warped.convertTo(norm, CV_8U, gs[0] / ws[0], gm[0] - wm[0] * gs[0] / ws[0]);
  // Every stored keypoint inside the visible part, not only the matched ones.
  std::vector<cv::Point2f> pts;
  for (const cv::Point2f& p : ref.points) {
    int x = int(p.x), y = int(p.y);
    if (x >= 8 && y >= 8 && x < g.cols - 8 && y < g.rows - 8 && valid.at<uint8_t>(y, x)) pts.push_back(p);
  }
  if (pts.size() < 8) return;
  std::vector<cv::Point2f> moved = pts;
  std::vector<uchar> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(g, norm, pts, moved, status, err, cv::Size(15, 15), 2,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01),
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  std::vector<cv::Point2f> src, dst;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!status[i]) continue;
    cv::Point2f d = moved[i] - pts[i];
    if (d.x * d.x + d.y * d.y > 36) continue;
    src.push_back(pts[i]);
    dst.push_back(Apply(m.homography, moved[i]));
  }
  if (int(src.size()) < params_.minInliers) return;
  cv::Matx33d h;
  std::vector<uchar> mask;
  if (!FitHomography(src, dst, 1.5, h, mask) || CountMask(mask) < params_.minInliers) return;
  KeepMasked(src, dst, mask);
  cv::Mat ls = cv::findHomography(src, dst, 0);
  if (ls.empty()) return;
  m.homography = cv::Matx33d(ls);
  m.refPoints = std::move(src);
  m.framePoints = std::move(dst);
}

bool Detector::Verify(const FrameFeatures& frame, int refId, const cv::Matx33d& predicted, TargetMatch& out) const {
  if (refId < 0 || refId >= int(refs_->size())) return false;
  const Reference& ref = *(*refs_)[refId];
  if (!PlausibleHomography(predicted, ref.width, ref.height, frame.gray.size())) return false;
  if (!Guided(frame, refId, predicted, params_.guidedRadius * 1.5, out)) return false;
  if (params_.refine) Refine(frame, refId, out);
  return PlausibleHomography(out.homography, ref.width, ref.height, frame.gray.size());
}

}  // namespace arstage::vision
