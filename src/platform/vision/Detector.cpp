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
constexpr uint64_t kRngSeed = 0x9E3779B97F4A7C15ull;
// Inliers covering less than this share of the reference fit an affine
// transform instead of a homography.
constexpr double kMinPerspectiveSpread = 0.12;

cv::Point2f Apply(const cv::Matx33d& h, cv::Point2f p) {
  cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1);
  return {float(v[0] / v[2]), float(v[1] / v[2])};
}

bool FitHomography(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double threshold,
                   cv::Matx33d& h, std::vector<uchar>& mask) {
  if (src.size() < 4) return false;
  // PROSAC-style sampling (RHO) from the best-described pairs first: far fewer
  // hypotheses than uniform RANSAC on the weakly supported candidates.
  cv::Mat m = cv::findHomography(src, dst, cv::RHO, threshold, mask, 1000, 0.995);
  if (m.empty()) return false;
  h = cv::Matx33d(m);
  return true;
}

// How far apart two angles in degrees are (0..180).
double AngleApart(double a, double b) {
  double d = std::abs(a - b);
  // Differences of two ORB angles are below 360: fmod (dear in the
  // clustering's all-pairs loop) only for the others, with the same result.
  if (d >= 360.0) d = std::fmod(d, 360.0);
  return d > 180 ? 360 - d : d;
}

// How far apart the corners of homographies fitted to alternate halves of the
// pairs are (pixels; infinite when a half cannot be fitted).
double CornerSpread(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, int w, int h) {
  std::vector<cv::Point2f> a[2], b[2];
  for (size_t i = 0; i < src.size(); ++i) a[i % 2].push_back(src[i]), b[i % 2].push_back(dst[i]);
  cv::Matx33d h0, h1;
  if (!FitHomographyLeastSquares(a[0], b[0], h0) || !FitHomographyLeastSquares(a[1], b[1], h1)) return HUGE_VAL;
  auto c0 = ProjectCorners(h0, w, h), c1 = ProjectCorners(h1, w, h);
  double spread = 0;
  for (int k = 0; k < 4; ++k) spread = std::max(spread, std::hypot(c0[k].x - c1[k].x, c0[k].y - c1[k].y));
  return spread;
}

// The longer diagonal of the reference's outline in the frame.
double OutlineDiagonal(const cv::Matx33d& h, const Reference& ref) {
  auto c = ProjectCorners(h, ref.width, ref.height);
  return std::max(std::hypot(c[0].x - c[2].x, c[0].y - c[2].y), std::hypot(c[1].x - c[3].x, c[1].y - c[3].y));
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

Detector::Detector(FeatureConfig features, DetectorParams params)
    : features_(features), params_(params), db_(std::make_shared<ReferenceDatabase>()) {}

void Detector::SetDatabase(std::shared_ptr<const ReferenceDatabase> db) {
  db_ = db ? std::move(db) : std::make_shared<ReferenceDatabase>();
  list_.reset();
}

void Detector::SetReferences(std::shared_ptr<const ReferenceList> refs) {
  if (!refs) refs = std::make_shared<ReferenceList>();
  if (refs == list_) return;
  db_ = AddToDatabase(nullptr, *refs, params_.index);
  list_ = std::move(refs);
}

void Detector::Extract(const cv::Mat& gray, FrameFeatures& f) const {
  f.gray = gray;
  ExtractFeatures(gray, features_.frameFeatures, features_, f.keypoints, f.descriptors);
  f.cellsX = (gray.cols + kCell - 1) / kCell;
  f.cellsY = (gray.rows + kCell - 1) / kCell;
  const size_t cells = size_t(f.cellsX) * f.cellsY, n = f.keypoints.size();
  std::vector<uint32_t> cellOf(n);
  f.cellStart.assign(cells + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const int cx = std::clamp(int(f.keypoints[i].pt.x) / kCell, 0, f.cellsX - 1);
    const int cy = std::clamp(int(f.keypoints[i].pt.y) / kCell, 0, f.cellsY - 1);
    cellOf[i] = uint32_t(cy * f.cellsX + cx);
    ++f.cellStart[cellOf[i] + 1];
  }
  for (size_t c = 0; c < cells; ++c) f.cellStart[c + 1] += f.cellStart[c];
  std::vector<uint32_t> at(f.cellStart.begin(), f.cellStart.end() - 1);
  f.cellPoints.resize(n);
  f.cellDescriptors.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t e = at[cellOf[i]]++;
    const cv::KeyPoint& k = f.keypoints[i];
    f.cellPoints[e] = {k.pt.x, k.pt.y, k.octave, int(i)};
    if (f.descriptors.rows == int(n)) std::memcpy(&f.cellDescriptors[size_t(e) * 4], f.descriptors.ptr<uint8_t>(int(i)), 32);
  }
}

std::vector<TargetMatch> Detector::Detect(const FrameFeatures& frame, const std::vector<uint8_t>* excluded) const {
  std::vector<TargetMatch> out;
  if (db_->refs.empty() || frame.descriptors.empty()) return out;
  // The robust fits sample at random: the same frame gives the same answer.
  cv::theRNG().state = kRngSeed;
  std::vector<IndexNear> near(size_t(frame.descriptors.rows));
  for (const ReferenceDatabase::Part& part : db_->parts)
    if (part.index) part.index->QueryNear(frame.descriptors, params_.nearDistance, near, excluded, part.first);

  // Correspondences grouped by reference.
  struct Entry {
    int ref;
    Correspondence c;
  };
  std::vector<Entry> all;
  all.reserve(near.size() * 2);
  for (int q = 0; q < int(near.size()); ++q)
    for (int i = 0; i < near[q].count; ++i) {
      const auto& hit = near[q].hits[i];
      all.push_back({hit.reference, {q, hit.keypoint, hit.distance}});
    }
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    return a.ref != b.ref ? a.ref < b.ref : a.c.distance < b.c.distance;
  });
  // Per reference, the largest group of correspondences that agree on one
  // rotation, scale and position of the reference: chance correspondences
  // (a frame feature that resembles some descriptor among a million) are
  // scattered in all of these and rarely agree.
  struct Candidate {
    int ref;
    std::vector<Correspondence> cluster;
  };
  std::vector<Candidate> candidates;
  constexpr size_t kMaxPerReference = 160;
  const double kAngleTol = 35.0, kLogScaleTol = std::log(1.8);
  struct Similarity {
    double angle, logScale, cx, cy, tol;
  };
  std::vector<Similarity> sim;
  // Each correspondence needs its reference keypoint's angle, size and
  // place: reads scattered over the whole set, each a cache miss when made
  // one after the other. They are gathered first, fetched a few ahead.
  struct RefSide {
    float angle, size;
    cv::Point2f pt;
  };
  std::vector<RefSide> side(all.size());
  {
    std::vector<uint32_t> need;
    need.reserve(all.size());
    for (size_t g0 = 0; g0 < all.size();) {
      size_t g1 = g0;
      while (g1 < all.size() && all[g1].ref == all[g0].ref) ++g1;
      const size_t n = std::min(g1 - g0, kMaxPerReference);
      if (int(n) >= params_.minCluster)
        for (size_t i = 0; i < n; ++i) need.push_back(uint32_t(g0 + i));
      g0 = g1;
    }
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < need.size(); ++i) {
      if (i + kAhead < need.size()) {
        const Entry& e = all[need[i + kAhead]];
        const Reference& r = *db_->refs[e.ref];
        __builtin_prefetch(&r.angleCodes[e.c.keypoint]);
        __builtin_prefetch(&r.sizeCodes[e.c.keypoint]);
        __builtin_prefetch(&r.points[e.c.keypoint]);
      }
      const Entry& e = all[need[i]];
      const Reference& r = *db_->refs[e.ref];
      side[need[i]] = {r.Angle(size_t(e.c.keypoint)), r.Size(size_t(e.c.keypoint)), r.points[e.c.keypoint]};
    }
  }
  for (size_t g0 = 0; g0 < all.size();) {
    size_t g1 = g0;
    while (g1 < all.size() && all[g1].ref == all[g0].ref) ++g1;
    const int refId = all[g0].ref;
    const size_t n = std::min(g1 - g0, kMaxPerReference);
    if (int(n) >= params_.minCluster) {
      const Reference& ref = *db_->refs[refId];
      const double rcx = ref.width * 0.5, rcy = ref.height * 0.5, rlong = std::max(ref.width, ref.height);
      sim.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const Correspondence& c = all[g0 + i].c;
        const RefSide& rs = side[g0 + i];
        const cv::KeyPoint& fk = frame.keypoints[c.query];
        const double a = fk.angle - rs.angle;
        const double s = fk.size / std::max(1e-3f, rs.size);
        const double r = a * CV_PI / 180, ca = std::cos(r) * s, sa = std::sin(r) * s;
        const double dx = rs.pt.x - rcx, dy = rs.pt.y - rcy;
        // Where this correspondence puts the reference's centre in the frame.
        sim[i] = {a, std::log(s), fk.pt.x - (ca * dx - sa * dy), fk.pt.y - (sa * dx + ca * dy), 0.25 * s * rlong + 10};
      }
      int bestSupport = 0;
      size_t bestI = 0;
      for (size_t i = 0; i < n; ++i) {
        int support = 0;
        for (size_t j = 0; j < n; ++j) {
          // Cheapest test first.
          if (std::abs(sim[i].logScale - sim[j].logScale) > kLogScaleTol) continue;
          const double ex = sim[i].cx - sim[j].cx, ey = sim[i].cy - sim[j].cy;
          if (ex * ex + ey * ey > sim[i].tol * sim[i].tol) continue;
          if (AngleApart(sim[i].angle, sim[j].angle) > kAngleTol) continue;
          ++support;
        }
        if (support > bestSupport) bestSupport = support, bestI = i;
      }
      if (bestSupport >= params_.minCluster) {
        Candidate cand{refId, {}};
        const Similarity& b = sim[bestI];
        for (size_t j = 0; j < n; ++j) {
          double ex = b.cx - sim[j].cx, ey = b.cy - sim[j].cy;
          if (AngleApart(b.angle, sim[j].angle) <= kAngleTol &&
              std::abs(b.logScale - sim[j].logScale) <= kLogScaleTol && ex * ex + ey * ey <= b.tol * b.tol)
            cand.cluster.push_back(all[g0 + j].c);
        }
        // The hypothesis itself first: it seeds the transform when the cluster is tiny.
        auto self = std::find_if(cand.cluster.begin(), cand.cluster.end(), [&](const Correspondence& c) {
          return c.query == all[g0 + bestI].c.query && c.keypoint == all[g0 + bestI].c.keypoint;
        });
        if (self != cand.cluster.end()) std::iter_swap(cand.cluster.begin(), self);
        candidates.push_back(std::move(cand));
      }
    }
    g0 = g1;
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.cluster.size() > b.cluster.size(); });
  if (int(candidates.size()) > params_.maxCandidates) candidates.resize(params_.maxCandidates);

  // The work per frame is bounded: the few best clusters are always checked
  // (four markers at once), the rest only when their cluster is of the size a
  // true target's has. Chance clusters of three or four are most of what a
  // large set offers and what costs most to rule out.
  // A cluster whose frame points lie mostly on a target already found is
  // that target's features resembling another reference, not a marker of
  // its own (markers do not lie on one another): it takes its turn without
  // the check, which would cost as much as a real one and could only end in
  // a second detection on the same spot.
  std::vector<std::vector<cv::Point2f>> outlines;
  int checked = 0;
  for (const Candidate& c : candidates) {
    if (checked >= params_.alwaysChecked && int(c.cluster.size()) < params_.minLateCluster) continue;
    ++checked;
    if (!outlines.empty()) {
      size_t onFound = 0;
      for (const Correspondence& k : c.cluster)
        for (const auto& o : outlines)
          if (cv::pointPolygonTest(o, frame.keypoints[k.query].pt, false) >= 0) {
            ++onFound;
            break;
          }
      if (2 * onFound > c.cluster.size()) continue;
    }
    TargetMatch m;
    if (CheckCluster(frame, c.ref, c.cluster, m)) {
      m.votes = int(c.cluster.size());
      const Reference& ref = *db_->refs[c.ref];
      const auto corners = ProjectCorners(m.homography, ref.width, ref.height);
      outlines.emplace_back(corners.begin(), corners.end());
      out.push_back(std::move(m));
    }
  }
  return out;
}

bool Detector::CheckCluster(const FrameFeatures& frame, int refId, const std::vector<Correspondence>& cluster,
                            TargetMatch& out) const {
  const Reference& ref = *db_->refs[refId];
  std::vector<cv::Point2f> src, dst;
  for (const Correspondence& c : cluster) {
    src.push_back(ref.points[c.keypoint]);
    dst.push_back(frame.keypoints[c.query].pt);
  }
  // A first transform from the cluster: affine when it can be fitted, else the
  // similarity of the seeding correspondence.
  cv::Matx33d h0 = cv::Matx33d::eye();
  bool haveAffine = false;
  if (src.size() >= 4) {
    cv::Mat a = cv::estimateAffine2D(src, dst, cv::noArray(), cv::RANSAC, 8.0);
    if (!a.empty()) {
      h0 = cv::Matx33d(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2), a.at<double>(1, 0),
                       a.at<double>(1, 1), a.at<double>(1, 2), 0, 0, 1);
      haveAffine = PlausibleHomography(h0, ref.width, ref.height, frame.gray.size());
    }
  } else if (src.size() == 3) {
    cv::Mat a = cv::getAffineTransform(src.data(), dst.data());
    h0 = cv::Matx33d(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2), a.at<double>(1, 0), a.at<double>(1, 1),
                     a.at<double>(1, 2), 0, 0, 1);
    haveAffine = PlausibleHomography(h0, ref.width, ref.height, frame.gray.size());
  }
  if (!haveAffine && src.size() >= 3) {
    // A cluster on a small part of the reference can fit an affine transform
    // that is wild away from it; rotation, scale and shift alone hold there.
    cv::Mat a = cv::estimateAffinePartial2D(src, dst, cv::noArray(), cv::RANSAC, 8.0);
    if (!a.empty()) {
      h0 = cv::Matx33d(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2), a.at<double>(1, 0),
                       a.at<double>(1, 1), a.at<double>(1, 2), 0, 0, 1);
      haveAffine = PlausibleHomography(h0, ref.width, ref.height, frame.gray.size());
    }
  }
  if (!haveAffine) {
    const Correspondence& c = cluster[0];
    const cv::KeyPoint& fk = frame.keypoints[c.query];
    const double r = (fk.angle - ref.Angle(size_t(c.keypoint))) * CV_PI / 180;
    const double s = fk.size / std::max(1e-3f, ref.Size(size_t(c.keypoint)));
    const double ca = std::cos(r) * s, sa = std::sin(r) * s;
    const cv::Point2f p = ref.points[c.keypoint];
    h0 = cv::Matx33d(ca, -sa, fk.pt.x - (ca * p.x - sa * p.y), sa, ca, fk.pt.y - (sa * p.x + ca * p.y), 0, 0, 1);
    if (!PlausibleHomography(h0, ref.width, ref.height, frame.gray.size())) return false;
  }
  // The first transform ignores perspective: search widely, then narrowly
  // around the homography that came out of it.
  auto c = ProjectCorners(h0, ref.width, ref.height);
  const double size = std::sqrt(std::abs(cv::contourArea(std::vector<cv::Point2f>(c.begin(), c.end()))));
  const double radius = std::clamp(0.1 * size, 10.0, 32.0);
  TargetMatch wide;
  if (!GuidedFit(frame, refId, h0, radius, 5.0, wide)) return false;
  // Narrower searches around each better homography: the first one may hold
  // only the part of the target near the cluster, and each pass reaches
  // further out, until the support stops growing.
  static constexpr double kRadii[] = {12.0, 8.0, 6.0};
  bool have = false;
  cv::Matx33d h = wide.homography;
  size_t support = wide.refPoints.size();
  for (double r : kRadii) {
    TargetMatch next;
    if (!GuidedFit(frame, refId, h, r, 3.0, next)) break;
    const bool grew = next.refPoints.size() > support + support / 20;
    h = next.homography;
    support = next.refPoints.size();
    out = std::move(next);
    have = true;
    if (!grew && r < 12.0) break;
  }
  if (!have) return false;
  return Accept(frame, refId, out);
}

void Detector::Guided(const FrameFeatures& frame, int refId, const cv::Matx33d& h, double radius,
                      std::vector<cv::Point2f>& src, std::vector<cv::Point2f>& dst) const {
  const Reference& ref = *db_->refs[refId];
  src.clear();
  dst.clear();
  const double detH = std::abs(cv::determinant(h));
  const double logStep = std::log(double(features_.scaleFactor));
  const int levels = features_.pyramidLevels;
  const double r2 = radius * radius;
  const int reach = int(std::ceil(radius / kCell));
  // Best reference point per frame keypoint: one frame feature cannot stand
  // for several reference points.
  std::vector<int> bestFor(frame.keypoints.size(), -1), bestDist(frame.keypoints.size(), 1 << 30);
  std::vector<int> matchedRef;
  for (int i = 0; i < int(ref.points.size()); ++i) {
    const cv::Vec3d v = h * cv::Vec3d(ref.points[i].x, ref.points[i].y, 1);
    if (v[2] <= 1e-9) continue;
    const cv::Point2f p(float(v[0] / v[2]), float(v[1] / v[2]));
    if (!(p.x >= 0 && p.y >= 0 && p.x < frame.gray.cols && p.y < frame.gray.rows)) continue;
    // The pyramid level this point should be found at in the frame.
    const double local = std::sqrt(detH / (v[2] * v[2] * v[2]));
    const double level = std::log(ref.Size(size_t(i)) * local / features_.patchSize) / logStep;
    if (level < -2.0 || level > levels + 1.0) continue;
    const int cx = int(p.x) / kCell, cy = int(p.y) / kCell;
    uint64_t rw[4];
    std::memcpy(rw, ref.descriptors.ptr<uint8_t>(i), 32);
    int best = params_.guidedMaxDistance + 1, bj = -1;
    const int x0 = std::max(0, cx - reach), x1 = std::min(frame.cellsX - 1, cx + reach);
    for (int y = std::max(0, cy - reach); y <= std::min(frame.cellsY - 1, cy + reach); ++y) {
      const uint32_t e0 = frame.cellStart[size_t(y) * frame.cellsX + x0];
      const uint32_t e1 = frame.cellStart[size_t(y) * frame.cellsX + x1 + 1];
      for (uint32_t e = e0; e < e1; ++e) {
        const FrameFeatures::CellPoint& k = frame.cellPoints[e];
        const float dx = k.x - p.x, dy = k.y - p.y;
        if (dx * dx + dy * dy > r2 || std::abs(k.octave - level) > 2.0) continue;
        const int dist = HammingDistance256(rw, &frame.cellDescriptors[size_t(e) * 4]);
        if (dist < best) best = dist, bj = k.index;
      }
    }
    if (bj >= 0 && best < bestDist[bj]) {
      if (bestFor[bj] < 0) matchedRef.push_back(bj);
      bestFor[bj] = i;
      bestDist[bj] = best;
    }
  }
  // Best described first: the homography search samples those first.
  std::sort(matchedRef.begin(), matchedRef.end(), [&](int a, int b) { return bestDist[a] < bestDist[b]; });
  for (int j : matchedRef) {
    src.push_back(ref.points[bestFor[j]]);
    dst.push_back(frame.keypoints[j].pt);
  }
}

bool Detector::GuidedFit(const FrameFeatures& frame, int refId, const cv::Matx33d& h, double radius, double threshold,
                         TargetMatch& out) const {
  const Reference& ref = *db_->refs[refId];
  std::vector<cv::Point2f> src, dst;
  Guided(frame, refId, h, radius, src, dst);
  if (int(src.size()) < params_.minInliers) return false;
  cv::Matx33d h2;
  std::vector<uchar> mask;
  if (!FitHomography(src, dst, threshold, h2, mask)) return false;
  if (CountMask(mask) < params_.minInliers) return false;
  // Support from a small part of the reference (one textured corner of it)
  // cannot tell perspective from noise, and a homography from it is wild away
  // from that part: an affine transform from the same pairs holds there.
  std::vector<cv::Point2f> inl, hull;
  for (size_t i = 0; i < src.size(); ++i)
    if (mask[i]) inl.push_back(src[i]);
  cv::convexHull(inl, hull);
  if (cv::contourArea(hull) < kMinPerspectiveSpread * ref.width * ref.height) {
    std::vector<uchar> amask;
    cv::Mat a = cv::estimateAffine2D(src, dst, amask, cv::RANSAC, threshold);
    if (!a.empty() && CountMask(amask) >= params_.minInliers) {
      h2 = cv::Matx33d(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2), a.at<double>(1, 0),
                       a.at<double>(1, 1), a.at<double>(1, 2), 0, 0, 1);
      mask = std::move(amask);
    }
  }
  if (!PlausibleHomography(h2, ref.width, ref.height, frame.gray.size())) return false;
  KeepMasked(src, dst, mask);
  out.reference = refId;
  out.homography = h2;
  out.refPoints = std::move(src);
  out.framePoints = std::move(dst);
  return true;
}

bool Detector::Accept(const FrameFeatures& frame, int refId, TargetMatch& m) const {
  const Reference& ref = *db_->refs[refId];
  // The photometric check first: it is cheap and rejects what refinement
  // would only polish.
  // A partial view leaves few whole blocks in view; many inliers make up
  // for them.
  const double share = int(m.refPoints.size()) >= params_.manyInliers ? 0.2 : 0.35;
  m.correlation = PhotometricAgreement(frame.gray, ref, m.homography, share);
  if (m.correlation < params_.rescueCorrelation) return false;
  if (m.correlation < params_.minCorrelation) {
    Refine(frame, refId, m, 3);
    m.correlation = PhotometricAgreement(frame.gray, ref, m.homography, share);
    if (m.correlation < params_.minCorrelation) return false;
  }
  if (params_.refine) Refine(frame, refId, m, 1);
  if (!PlausibleHomography(m.homography, ref.width, ref.height, frame.gray.size())) return false;
  // The pose must be fixed by what supports it: homographies fitted to each
  // half of the pairs agree at the corners when it is, and part ways when
  // the pairs cover too little of the picture to hold its far corners (a
  // soft picture partly hidden). A pose that uncertain is not reported.
  if (CornerSpread(m.refPoints, m.framePoints, ref.width, ref.height) >
      params_.maxCornerSpread * OutlineDiagonal(m.homography, ref))
    return false;
  return true;
}

void Detector::Refine(const FrameFeatures& frame, int refId, TargetMatch& m, int levels) const {
  const Reference& ref = *db_->refs[refId];
  const auto gray = ref.Gray();
  const cv::Mat& g = *gray;
  if (g.empty() || int(m.refPoints.size()) < params_.minInliers) return;
  // The frame seen through the homography, in reference coordinates at about
  // the resolution the frame has of the target (a small target is not blown
  // up): residual misalignment is small there, so Lucas-Kanade finds it to a
  // fraction of a pixel.
  auto c = ProjectCorners(m.homography, ref.width, ref.height);
  const double area = std::abs(cv::contourArea(std::vector<cv::Point2f>(c.begin(), c.end())));
  const double s = std::clamp(std::sqrt(area / (double(ref.width) * ref.height)), 0.25, 1.0);
  const cv::Size work(std::max(16, int(std::lround(ref.width * s))), std::max(16, int(std::lround(ref.height * s))));
  const double sx = double(ref.width) / work.width, sy = double(ref.height) / work.height;
  // Work pixel centre -> reference pixel.
  const cv::Matx33d toRef(sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1);
  const cv::Matx33d fromRef = toRef.inv();
  const cv::Matx33d hw = m.homography * toRef;  // work pixel -> frame pixel
  cv::Mat refWork = g, warped;
  if (work != g.size()) cv::resize(g, refWork, work, 0, 0, cv::INTER_AREA);
  cv::warpPerspective(frame.gray, warped, cv::Mat(hw), work, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REPLICATE);
  auto inFrame = [&](const cv::Point2f& p) {
    cv::Point2f f = Apply(hw, p);
    return f.x >= 1 && f.y >= 1 && f.x < frame.gray.cols - 2 && f.y < frame.gray.rows - 2;
  };
  // Match the frame's brightness to the reference's (lighting differs), from
  // a sparse grid of the part in view.
  double ra = 0, raa = 0, wa = 0, waa = 0;
  int n = 0;
  for (int y = 2; y < work.height - 2; y += 4)
    for (int x = 2; x < work.width - 2; x += 4) {
      if (!inFrame(cv::Point2f(float(x), float(y)))) continue;
      const double a = refWork.at<uint8_t>(y, x), b = warped.at<uint8_t>(y, x);
      ra += a, raa += a * a, wa += b, waa += b * b, ++n;
    }
  if (n < 16) return;
  const double rs = std::sqrt(std::max(0.0, raa / n - (ra / n) * (ra / n)));
  const double ws = std::sqrt(std::max(0.0, waa / n - (wa / n) * (wa / n)));
  if (ws < 1 || rs < 1) return;
  cv::Mat norm;
  warped.convertTo(norm, CV_8U, rs / ws, ra / n - (wa / n) * rs / ws);
  // Stored keypoints inside the visible part, not only the matched ones; a
  // couple of hundred spread over the image fix a homography well enough.
  constexpr size_t kMaxRefinePoints = 240;
  const int margin = 6;
  std::vector<cv::Point2f> pts;
  for (const cv::Point2f& p : ref.points) {
    cv::Point2f w = Apply(fromRef, p);
    if (w.x >= margin && w.y >= margin && w.x < work.width - margin && w.y < work.height - margin && inFrame(w))
      pts.push_back(w);
  }
  if (pts.size() > kMaxRefinePoints) {
    std::vector<cv::Point2f> kept;
    const double step = double(pts.size()) / kMaxRefinePoints;
    for (size_t i = 0; i < kMaxRefinePoints; ++i) kept.push_back(pts[size_t(i * step)]);
    pts.swap(kept);
  }
  if (int(pts.size()) < params_.minInliers) return;
  std::vector<cv::Point2f> moved = pts;
  std::vector<uchar> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(refWork, norm, pts, moved, status, err, cv::Size(13, 13), levels,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 15, 0.02),
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  std::vector<cv::Point2f> src, dst;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!status[i]) continue;
    cv::Point2f d = moved[i] - pts[i];
    const double reach = 3.0 * (2 << levels);
    if (d.x * d.x + d.y * d.y > reach * reach) continue;
    src.push_back(Apply(toRef, pts[i]));
    dst.push_back(Apply(hw, moved[i]));
  }
  if (int(src.size()) < params_.minInliers) return;
  cv::Matx33d h;
  std::vector<uchar> mask;
  if (!FitHomography(src, dst, 1.5, h, mask) || CountMask(mask) < params_.minInliers) return;
  KeepMasked(src, dst, mask);
  cv::Matx33d ls;
  if (!FitHomographyLeastSquares(src, dst, ls)) return;
  m.homography = ls;
  m.refPoints = std::move(src);
  m.framePoints = std::move(dst);
}

bool Detector::Verify(const FrameFeatures& frame, int refId, const cv::Matx33d& predicted, TargetMatch& out) const {
  if (refId < 0 || refId >= int(db_->refs.size())) return false;
  cv::theRNG().state = kRngSeed;
  const Reference& ref = *db_->refs[refId];
  if (!PlausibleHomography(predicted, ref.width, ref.height, frame.gray.size())) return false;
  TargetMatch wide;
  if (!GuidedFit(frame, refId, predicted, 15.0, 4.0, wide)) return false;
  if (!GuidedFit(frame, refId, wide.homography, 6.0, 3.0, out)) return false;
  return Accept(frame, refId, out);
}

}  // namespace arstage::vision
