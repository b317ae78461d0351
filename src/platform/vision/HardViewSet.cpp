/*
 * Renders camera frames with known marker poses and scores what a recogniser reports on them. The
 * constructor fills the pictures and their names in step, and an index into them identifies a
 * reference from then on. View turns an index into a single, quad or empty view, and each of these
 * seeds its own generator, so a view does not depend on which views were asked for before. Draws
 * are taken in sequence, so adding or moving one changes those after it. HardTally needs its sizes
 * filled before Add; the rates and Report read what Add has gathered.
 */
#include "platform/vision/HardViewSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <random>

#include "platform/vision/Synthetic.h"

namespace arstage::vision {

namespace {

struct Range {
  double lo, hi;
  // The distribution is built anew for each draw, so nothing but the state of rng carries over.
  // Needs lo <= hi.
  double Pick(std::mt19937_64& rng) const { return std::uniform_real_distribution<double>(lo, hi)(rng); }
};

// Picture sizes of the references in turn: landscape, portrait, square, wide.
const cv::Size kSizes[] = {{480, 360}, {360, 480}, {420, 420}, {480, 270}};

std::vector<cv::Point2f> Outline(const cv::Matx33d& h, int w, int hgt) {
  auto c = ProjectCorners(h, w, hgt);
  return {c[0], c[1], c[2], c[3]};
}

// Moves a homography by (dx, dy) in the frame.
cv::Matx33d Shift(const cv::Matx33d& h, double dx, double dy) { return cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1) * h; }

// Mild camera effects every view has.
ViewEffects MildEffects(std::mt19937_64& rng) {
  ViewEffects fx;
  fx.blurSigma = Range{0.3, 0.8}.Pick(rng);
  fx.noiseSigma = Range{1, 3}.Pick(rng);
  fx.gain = Range{0.9, 1.1}.Pick(rng);
  fx.offset = Range{-10, 10}.Pick(rng);
  fx.gradient = Range{-0.1, 0.1}.Pick(rng);
  return fx;
}

}  // namespace

// The ranges in these labels repeat the ones drawn in HardViewSet::Single, so a change there must
// be made here too.
const char* HardCategoryName(HardCategory c) {
  switch (c) {
    case HardCategory::Frontal:
      return "tilt 0-15";
    case HardCategory::Tilt15to30:
      return "tilt 15-30";
    case HardCategory::Tilt30to45:
      return "tilt 30-45";
    case HardCategory::Tilt45to50:
      return "tilt 45-50";
    case HardCategory::Partial70to85:
      return "70-85% in view";
    case HardCategory::Partial65to70:
      return "65-70% in view";
    case HardCategory::Occluded:
      return "occluded 4-20%";
    case HardCategory::Blur:
      return "blur 1.5-2.5";
    case HardCategory::Noise:
      return "noise 8-14";
    case HardCategory::LowContrast:
      return "gain 0.5-0.8";
  }
  return "?";
}

bool HardCategoryRequired(HardCategory c) { return c != HardCategory::Tilt45to50 && c != HardCategory::Partial65to70; }

// Clips the outline against the frame rectangle and divides the areas: an outline of 40000 px with
// 30000 px inside gives 0.75. A picture flattened to a line has no area and gives 0 instead of a
// division by zero.
double ShareInView(const cv::Matx33d& h, int w, int hgt, cv::Size frame) {
  auto quad = Outline(h, w, hgt);
  const double whole = std::abs(cv::contourArea(quad));
  if (whole <= 0) return 0;
  std::vector<cv::Point2f> box = {{0, 0},
                                  {float(frame.width), 0},
                                  {float(frame.width), float(frame.height)},
                                  {0, float(frame.height)}},
                           clipped;
  return cv::intersectConvexConvex(quad, box, clipped) / whole;
}

HardViewSet::HardViewSet(HardViewSetSpec spec) : spec_(std::move(spec)) {
  if (!spec_.pictures.empty()) {
    for (size_t i = 0; i < spec_.pictures.size(); ++i) {
      cv::Mat p = spec_.pictures[i];
      // References are stored at a long side of 480: the truth is given there.
      const double s = 480.0 / std::max(p.cols, p.rows);
      // Scales up as well as down: 4000x3000 has s = 0.12 and becomes 480x360, and so does 240x180
      // with s = 2.
      cv::resize(p, p, cv::Size(int(std::lround(p.cols * s)), int(std::lround(p.rows * s))), 0, 0, cv::INTER_AREA);
      pictures_.push_back(p);
      names_.push_back(i < spec_.pictureNames.size() ? spec_.pictureNames[i] : "picture_" + std::to_string(i));
    }
  } else {
    constexpr int kKinds = int(std::size(kTextureKinds));
    for (int i = 0; i < spec_.references; ++i) {
      const TextureKind kind = kTextureKinds[i % kKinds];
      // The size moves on only after a full round of kinds: the first kKinds references are all
      // 480x360, the next kKinds all 360x480. A kind thus gets a new shape in each of four rounds.
      const cv::Size size = kSizes[(i / kKinds) % std::size(kSizes)];
      pictures_.push_back(MakeTexturePicture(kind, spec_.seed * 7919 + uint64_t(i), size.width, size.height));
      // The running number keeps names distinct when a kind comes round again; HardTally::Add
      // matches detections by name.
      names_.push_back(std::string("hard_") + TextureKindName(kind) + "_" + std::to_string(i));
    }
  }
}

int HardViewSet::SingleCount() const { return int(std::size(kHardCategories)) * spec_.viewsPerCategory; }

// With 20 views per category, index 45 is view 5 of category 2 (45 / 20 and 45 % 20). With 200
// single views and 10 quads, index 212 is empty view 2. The index is not checked against Count().
HardView HardViewSet::View(int index) const {
  if (index < SingleCount())
    return Single(kHardCategories[index / spec_.viewsPerCategory], index % spec_.viewsPerCategory);
  index -= SingleCount();
  if (index < QuadCount()) return Quad(index);
  return Empty(index - QuadCount());
}

cv::Mat HardViewSet::Background(uint64_t seed) const {
  // Clutter, or a texture of the references' own kinds that is none of them.
  // Not bricks: one wall of bricks is any other seen at another scale, which
  // no recogniser can tell apart.
  static constexpr TextureKind kKinds[] = {TextureKind::Shapes, TextureKind::Fractal, TextureKind::Cells,
                                           TextureKind::Poster, TextureKind::Scene};
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 5);
  // Five kinds plus two spare values: picks 0-4 take a texture, 5 and 6 take clutter, so about two
  // backgrounds in seven are clutter.
  const int pick = int(rng() % (std::size(kKinds) + 2));
  if (pick >= int(std::size(kKinds))) return MakeBackground(seed + 1000003, spec_.frame.width, spec_.frame.height);
  return MakeTexturePicture(kKinds[pick], seed * 31 + 999983, spec_.frame.width, spec_.frame.height);
}

HardView HardViewSet::Single(HardCategory c, int i) const {
  // The strides keep seeds apart: categories do not overlap below 10007 views each, and ten
  // categories stay well under the step between set seeds.
  const uint64_t seed = spec_.seed * 1000003 + uint64_t(c) * 10007 + uint64_t(i);
  std::mt19937_64 rng(seed);
  HardView v;
  v.kind = HardView::Kind::Single;
  v.category = c;
  const int ref = int(rng() % pictures_.size());
  const cv::Mat& pic = pictures_[ref];
  const double focal = FocalForFov(spec_.frame.width, spec_.fovDeg);
  // Categories that are hard for another reason than tilt keep this moderate range.
  Range tilt{0, 30};
  switch (c) {
    case HardCategory::Frontal:
      tilt = {0, 15};
      break;
    case HardCategory::Tilt15to30:
      tilt = {15, 30};
      break;
    case HardCategory::Tilt30to45:
      tilt = {30, 45};
      break;
    case HardCategory::Tilt45to50:
      tilt = {45, 50};
      break;
    default:
      break;
  }
  const bool partial = c == HardCategory::Partial70to85 || c == HardCategory::Partial65to70;
  const double roll = Range{-180, 180}.Pick(rng), axis = Range{0, 180}.Pick(rng);
  v.tiltDeg = tilt.Pick(rng);
  const double extent = partial ? Range{0.45, 0.8}.Pick(rng) : Range{0.35, 0.8}.Pick(rng);
  const cv::Point2d centre(spec_.frame.width / 2.0, spec_.frame.height / 2.0);
  // The pose is built at the frame centre first. Shift then moves it in frame pixels, which leaves
  // the outline's shape and area as they are.
  cv::Matx33d h = ViewHomography(pic.cols, pic.rows, spec_.frame, focal, roll, v.tiltDeg, axis, extent, centre);
  auto quad = Outline(h, pic.cols, pic.rows);
  cv::Rect2f box = cv::boundingRect(quad);
  if (!partial) {
    // Anywhere fully inside the frame.
    const double dxMin = -box.x + 2, dxMax = spec_.frame.width - 3 - (box.x + box.width);
    const double dyMin = -box.y + 2, dyMax = spec_.frame.height - 3 - (box.y + box.height);
    // A box too large for the frame with its margins leaves dxMax <= dxMin (or the same in y).
    // That axis then gets no shift and Pick never sees a reversed range.
    h = Shift(h, dxMax > dxMin ? Range{dxMin, dxMax}.Pick(rng) : 0, dyMax > dyMin ? Range{dyMin, dyMax}.Pick(rng) : 0);
  } else {
    // Pushed out across one side or a corner until the share left in view
    // is the one drawn.
    const double want = c == HardCategory::Partial70to85 ? Range{0.70, 0.85}.Pick(rng) : Range{0.65, 0.70}.Pick(rng);
    const double a = Range{0, 2 * CV_PI}.Pick(rng);
    const double dx = std::cos(a), dy = std::sin(a);
    // Bisection on the distance moved: the share in view falls as the marker leaves the centre,
    // and 40 halvings of 1280 px (for a 640 px frame) end far below a pixel.
    double lo = 0, hi = 2.0 * std::max(spec_.frame.width, spec_.frame.height);
    for (int it = 0; it < 40; ++it) {
      const double mid = (lo + hi) / 2;
      (ShareInView(Shift(h, dx * mid, dy * mid), pic.cols, pic.rows, spec_.frame) > want ? lo : hi) = mid;
    }
    // The lower bound is the side where the share is still above the one wanted, so a wanted 70%
    // is approached from above.
    h = Shift(h, dx * lo, dy * lo);
  }
  // Counts only what the frame edge cuts off; an occluder added below is not subtracted.
  v.inView = ShareInView(h, pic.cols, pic.rows, spec_.frame);
  v.references = {ref};
  v.truth = {h};
  ViewEffects fx = MildEffects(rng);
  if (c == HardCategory::Blur) fx.blurSigma = Range{1.5, 2.5}.Pick(rng);
  if (c == HardCategory::Noise) fx.noiseSigma = Range{8, 14}.Pick(rng);
  if (c == HardCategory::LowContrast) {
    fx.gain = Range{0.5, 0.8}.Pick(rng);
    fx.offset = Range{0, 30}.Pick(rng);
  }
  // The drawn effects are held back until the last RenderView call, so that an occluder pasted in
  // between gets the same blur and noise as the rest. The 0 in the placement is the position in
  // the one-picture list, not ref.
  cv::Mat frame = RenderView(Background(seed), {pic}, {{0, h}}, {}, seed);
  if (c == HardCategory::Occluded) {
    // Something in front (a hand, a cup): a blob of clutter over 4-20% of the marker.
    const double share = Range{0.04, 0.20}.Pick(rng);
    quad = Outline(h, pic.cols, pic.rows);
    cv::Mat marker = cv::Mat::zeros(spec_.frame, CV_8U);
    std::vector<cv::Point> qi(quad.begin(), quad.end());
    cv::fillConvexPoly(marker, qi, cv::Scalar(255));
    // Counted in mask pixels, the same unit as the overlap measured in the loop below.
    const double markerArea = cv::countNonZero(marker);
    // A point on the marker, and an ellipse around it grown to the share.
    const double u = Range{0.1, 0.9}.Pick(rng), w = Range{0.1, 0.9}.Pick(rng);
    // Goes the fraction u along the top and bottom edges, then w from one to the other. Corners
    // run round the outline, hence 3 to 2 for the bottom. Staying within 0.1-0.9 keeps the point
    // off the edges.
    cv::Point2f p = quad[0] + (quad[1] - quad[0]) * float(u);
    p += ((quad[3] + (quad[2] - quad[3]) * float(u)) - p) * float(w);
    const double aspect = Range{0.5, 1.5}.Pick(rng), ang = Range{0, 180}.Pick(rng);
    cv::Mat blob;
    // Bisection on the ellipse's half-axis: the overlap grows with r. For a share of 0.1 and a
    // marker of 40000 px it closes in on 4000 covered pixels.
    double lo = 1, hi = std::max(spec_.frame.width, spec_.frame.height);
    for (int it = 0; it < 20; ++it) {
      const double r = (lo + hi) / 2;
      blob = cv::Mat::zeros(spec_.frame, CV_8U);
      cv::ellipse(blob, cv::RotatedRect(p, cv::Size2f(float(2 * r), float(2 * r * aspect)), float(ang)),
                  cv::Scalar(255), cv::FILLED);
      (cv::countNonZero(blob & marker) < share * markerArea ? lo : hi) = r;
    }
    // Drawn again because the last trial may have been a radius that covered too much; lo is the
    // one that stayed below the share.
    blob = cv::Mat::zeros(spec_.frame, CV_8U);
    cv::ellipse(blob, cv::RotatedRect(p, cv::Size2f(float(2 * lo), float(2 * lo * aspect)), float(ang)),
                cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    MakeBackground(seed + 17, spec_.frame.width, spec_.frame.height).copyTo(frame, blob);
  }
  v.frame = RenderView(frame, {}, {}, fx, seed + 1);
  return v;
}

HardView HardViewSet::Quad(int i) const {
  const uint64_t seed = spec_.seed * 2000003 + uint64_t(i);
  std::mt19937_64 rng(seed);
  HardView v;
  v.kind = HardView::Kind::Quad;
  const double focal = FocalForFov(spec_.frame.width, spec_.fovDeg);
  const double frameArea = double(spec_.frame.area());
  // Four different references, one per quarter of the frame.
  std::vector<int> order(pictures_.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
  // Shuffling all indices and taking the first four gives distinct references. With fewer than
  // four pictures the frame simply holds fewer markers.
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<PlacedTarget> placed;
  for (int q = 0; q < 4 && q < int(order.size()); ++q) {
    const int ref = order[q];
    const cv::Mat& pic = pictures_[ref];
    const double wantArea = Range{0.08, 0.15}.Pick(rng) * frameArea;
    const double roll = Range{-180, 180}.Pick(rng), tilt = Range{0, 35}.Pick(rng), axis = Range{0, 180}.Pick(rng);
    // The centre of quarter q, column q % 2 and row q / 2: in a 640x480 frame q = 3 gives (480,
    // 360).
    const cv::Point2d cell((q % 2 + 0.5) * spec_.frame.width / 2, (q / 2 + 0.5) * spec_.frame.height / 2);
    // The extent that gives the area drawn.
    double extent = 0.4;
    cv::Matx33d h;
    for (int it = 0; it < 6; ++it) {
      h = ViewHomography(pic.cols, pic.rows, spec_.frame, focal, roll, tilt, axis, extent, cell);
      const double area = std::abs(cv::contourArea(Outline(h, pic.cols, pic.rows)));
      // Area grows roughly with the square of the extent, hence the root: 20000 px where 30720 are
      // wanted scales it by about 1.24. Perspective makes this inexact, so it is repeated. The
      // floor of 1 avoids dividing by zero.
      extent *= std::sqrt(wantArea / std::max(area, 1.0));
    }
    // The loop changed extent after its last homography, so h must be computed once more.
    h = ViewHomography(pic.cols, pic.rows, spec_.frame, focal, roll, tilt, axis, extent, cell);
    // Smaller when its outline's box does not fit its quarter.
    for (int it = 0; it < 12; ++it) {
      cv::Rect2f b = cv::boundingRect(Outline(h, pic.cols, pic.rows));
      if (b.width < spec_.frame.width / 2.0 - 6 && b.height < spec_.frame.height / 2.0 - 6) break;
      // Fitting the quarter wins over the area drawn: twelve steps can bring the extent down to
      // about 0.37 of its value.
      extent *= 0.92;
      h = ViewHomography(pic.cols, pic.rows, spec_.frame, focal, roll, tilt, axis, extent, cell);
    }
    // Kept inside its quarter, jittered within what room is left.
    cv::Rect2f box = cv::boundingRect(Outline(h, pic.cols, pic.rows));
    const double x0 = (q % 2) * spec_.frame.width / 2.0, y0 = (q / 2) * spec_.frame.height / 2.0;
    const double x1 = x0 + spec_.frame.width / 2.0, y1 = y0 + spec_.frame.height / 2.0;
    const double dxMin = x0 + 2 - box.x, dxMax = x1 - 3 - (box.x + box.width);
    const double dyMin = y0 + 2 - box.y, dyMax = y1 - 3 - (box.y + box.height);
    // Without room to jitter, the midpoint centres the box in its quarter.
    const double dx = dxMax > dxMin ? Range{dxMin, dxMax}.Pick(rng) : (dxMin + dxMax) / 2;
    const double dy = dyMax > dyMin ? Range{dyMin, dyMax}.Pick(rng) : (dyMin + dyMax) / 2;
    h = Shift(h, dx, dy);
    // The placement holds the position in this view's own list; pics is filled from v.references
    // in the same order below.
    placed.push_back({int(placed.size()), h});
    v.references.push_back(ref);
    v.truth.push_back(h);
  }
  std::vector<cv::Mat> pics;
  for (int r : v.references) pics.push_back(pictures_[r]);
  ViewEffects fx = MildEffects(rng);
  v.frame = RenderView(Background(seed), pics, placed, fx, seed);
  return v;
}

// References and truth stay empty, so HardTally::Add counts any detection here as false.
HardView HardViewSet::Empty(int i) const {
  const uint64_t seed = spec_.seed * 3000017 + uint64_t(i);
  std::mt19937_64 rng(seed);
  HardView v;
  v.kind = HardView::Kind::Empty;
  v.frame = RenderView(Background(seed), {}, {}, MildEffects(rng), seed);
  return v;
}

void HardTally::Add(const HardView& view, const std::vector<std::string>& names,
                    const std::vector<HardDetection>& detections) {
  // One flag per shown reference: a marker can be found once, and a second detection of it counts
  // as false.
  std::vector<bool> seen(view.references.size(), false);
  for (const HardDetection& d : detections) {
    bool correct = false;
    for (size_t k = 0; k < view.references.size(); ++k) {
      if (names[view.references[k]] != d.name) continue;
      auto truth = ProjectCorners(view.truth[k], sizes[view.references[k]].width, sizes[view.references[k]].height);
      double sum = 0;
      std::array<double, 4> e{};
      // Corners are compared by position, so the right outline with its corners in rotated order
      // fails. Errors of 4, 8, 12 and 14 px average 9.5 and pass, although two exceed 10.
      for (int c = 0; c < 4; ++c) sum += e[c] = std::hypot(d.corners[c].x - truth[c].x, d.corners[c].y - truth[c].y);
      if (sum / 4 <= kMaxMeanCornerError && !seen[k]) {
        correct = seen[k] = true;
        cornerErrors.insert(cornerErrors.end(), e.begin(), e.end());
      }
    }
    if (!correct) {
      if (view.kind == HardView::Kind::Empty)
        ++falseOnEmpty;
      else
        ++falseOnMarkers;
    }
  }
  const int hits = int(std::count(seen.begin(), seen.end(), true));
  // Indexed by reference and summed over views, so one tally should only collect views of one set.
  if (byReference.size() < names.size()) byReference.resize(names.size());
  for (size_t k = 0; k < view.references.size(); ++k) {
    byReference[view.references[k]].first += seen[k];
    byReference[view.references[k]].second += 1;
  }
  if (view.kind == HardView::Kind::Single) {
    auto& c = byCategory[int(view.category)];
    c.first += hits;
    c.second += 1;
  } else if (view.kind == HardView::Kind::Quad) {
    quadFound += hits;
    quadTotal += int(view.references.size());
    quadFramesAll += hits == int(view.references.size());
    ++quadFrames;
  } else {
    ++emptyFrames;
  }
}

// Pools the views of the required categories, so a category with more views weighs more. Gives 0
// when there are none.
double HardTally::RequiredSingleRate() const {
  int f = 0, t = 0;
  for (HardCategory c : kHardCategories)
    if (HardCategoryRequired(c)) f += byCategory[int(c)].first, t += byCategory[int(c)].second;
  return t ? double(f) / t : 0;
}

double HardTally::QuadRate() const { return quadTotal ? double(quadFound) / quadTotal : 0; }

// Taken over single corners of correct detections only; -1 means there were none. Works on a copy
// because nth_element reorders. For an even count it takes the upper middle: 1, 2, 3, 4 gives 3.
double HardTally::MedianCornerError() const {
  if (cornerErrors.empty()) return -1;
  std::vector<double> e = cornerErrors;
  std::nth_element(e.begin(), e.begin() + e.size() / 2, e.end());
  return e[e.size() / 2];
}

std::string HardTally::Report() const {
  std::string out;
  char line[160];
  for (HardCategory c : kHardCategories) {
    const auto& v = byCategory[int(c)];
    // Skips categories without views, which would divide by zero.
    if (!v.second) continue;
    std::snprintf(line, sizeof line, "  %-16s %5.1f%% (%d/%d)%s\n", HardCategoryName(c), 100.0 * v.first / v.second,
                  v.first, v.second, HardCategoryRequired(c) ? "" : "  (beyond the goal)");
    out += line;
  }
  std::snprintf(line, sizeof line, "  single views within the goal (tilt <= 45, >= 70%% in view): %.1f%%\n",
                100 * RequiredSingleRate());
  out += line;
  std::snprintf(line, sizeof line, "  four at once: %.1f%% of markers (%d/%d), all four in %d of %d frames\n",
                100 * QuadRate(), quadFound, quadTotal, quadFramesAll, quadFrames);
  out += line;
  out += "  found by reference:";
  for (size_t r = 0; r < byReference.size(); ++r)
    if (byReference[r].second) {
      // Prints index:found/shown, the index being the position in the set's pictures.
      std::snprintf(line, sizeof line, " %zu:%d/%d", r, byReference[r].first, byReference[r].second);
      out += line;
    }
  out += "\n";
  std::snprintf(line, sizeof line,
                "  false detections: %d on %d frames without markers, %d on frames with markers; corner error median "
                "%.2f px\n",
                falseOnEmpty, emptyFrames, falseOnMarkers, MedianCornerError());
  out += line;
  return out;
}

}  // namespace arstage::vision
