/*
 * Turns pictures into ORB features, and reference pictures into marker images ready to store. A
 * frame takes the short path: too many corners are detected, thinned over a grid, and the
 * survivors described. A reference goes further: candidates from several sizes of the picture are
 * tested in simulated camera views, whose frames take that same short path, and a greedy choice
 * keeps the most useful in order of use. Keypoint i and descriptor row i belong together
 * throughout, so a step that reorders one must reorder the other. Between calls only the default
 * configuration and the training backgrounds persist, each built on first use.
 */
#include "platform/vision/Features.h"

#include <algorithm>
#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"

namespace arstage::vision {

const FeatureConfig& DefaultFeatureConfig() {
  static const FeatureConfig config;
  return config;
}

// Describes the extraction settings in the form a marker set carries. An ORB descriptor is 32
// bytes whatever the configuration, and the level count is narrowed to 8 bits, so it must stay
// below 256.
MarkerFeatureParams FeatureParams(const FeatureConfig& config) {
  MarkerFeatureParams p;
  p.type = MarkerFeatureType::Orb;
  p.pyramidLevels = static_cast<uint8_t>(config.pyramidLevels);
  p.descriptorBytes = 32;
  p.scaleFactor = config.scaleFactor;
  return p;
}

namespace {
// Keeps up to `budget` keypoints, the strongest of each grid cell in turn.
std::vector<cv::KeyPoint> SpreadOverGrid(std::vector<cv::KeyPoint> all, int budget, cv::Size size) {
  // Within budget the list comes back in its detection order; the strongest-first order by cell
  // exists only when something had to be dropped.
  if (static_cast<int>(all.size()) <= budget) return all;
  constexpr int kCells = 8;
  const float cw = size.width / float(kCells), ch = size.height / float(kCells);
  // The keypoints by cell, in their order within each (one counting pass, no
  // per-cell containers: this runs on every frame).
  std::vector<uint8_t> cellOf(all.size());
  // One slot more than there are cells: counts go in one place to the right, so the running sum
  // leaves start[c] as the first index of cell c and start[c + 1] as its end. Cell counts 3, 0, 2
  // give 0, 3, 3, 5.
  int start[kCells * kCells + 1] = {};
  for (size_t i = 0; i < all.size(); ++i) {
    const cv::KeyPoint& k = all[i];
    int cx = std::clamp(int(k.pt.x / cw), 0, kCells - 1), cy = std::clamp(int(k.pt.y / ch), 0, kCells - 1);
    cellOf[i] = uint8_t(cy * kCells + cx);
    ++start[cellOf[i] + 1];
  }
  for (int c = 0; c < kCells * kCells; ++c) start[c + 1] += start[c];
  std::vector<cv::KeyPoint> byCell(all.size());
  {
    // The write positions are a copy because they advance as cells fill, while `start` is still
    // needed for the sort and the rounds below.
    int at[kCells * kCells];
    std::copy(start, start + kCells * kCells, at);
    for (size_t i = 0; i < all.size(); ++i) byCell[size_t(at[cellOf[i]]++)] = all[i];
  }
  for (int c = 0; c < kCells * kCells; ++c)
    std::sort(byCell.begin() + start[c], byCell.begin() + start[c + 1],
              [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
  std::vector<cv::KeyPoint> kept;
  kept.reserve(budget);
  // Round `rank` takes the rank-th strongest keypoint of each cell that has one. With a budget of
  // 5 and cells of 4, 1 and 2 keypoints, round 0 takes three and round 1 takes one each from the
  // first and third, so the crowded cell ends with 2 rather than 4.
  for (int rank = 0; static_cast<int>(kept.size()) < budget; ++rank) {
    bool any = false;
    for (int c = 0; c < kCells * kCells; ++c)
      if (rank < start[c + 1] - start[c]) {
        any = true;
        kept.push_back(byCell[size_t(start[c] + rank)]);
        if (static_cast<int>(kept.size()) >= budget) break;
      }
    if (!any) break;
  }
  return kept;
}
}  // namespace

void ExtractFeatures(const cv::Mat& gray, int maxFeatures, const FeatureConfig& config,
                     std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, bool evenLevels) {
  keypoints.clear();
  descriptors.release();
  if (gray.empty()) return;
  // Over-detect, then choose.
  const int detect = maxFeatures * (evenLevels ? 6 : 2);
  // The 0 makes the input image pyramid level 0; the 2 selects descriptors built from two-point
  // comparisons, the kind that plain Hamming distance on bits suits. One object both detects and
  // describes, so a keypoint's octave means the same pyramid level in both steps.
  cv::Ptr<cv::ORB> orb = cv::ORB::create(detect, config.scaleFactor, config.pyramidLevels, config.edgeThreshold, 0, 2,
                                         cv::ORB::HARRIS_SCORE, config.patchSize, config.fastThreshold);
  std::vector<cv::KeyPoint> all;
  orb->detect(gray, all);
  if (!evenLevels) {
    all = SpreadOverGrid(std::move(all), maxFeatures, gray.size());
  } else {
    std::vector<std::vector<cv::KeyPoint>> levels(config.pyramidLevels);
    for (const cv::KeyPoint& k : all) levels[std::clamp(k.octave, 0, config.pyramidLevels - 1)].push_back(k);
    std::vector<cv::KeyPoint> kept;
    int left = maxFeatures;
    // Coarse levels first: they have fewer candidates, and what they cannot
    // fill goes to the finer levels.
    for (int l = config.pyramidLevels - 1; l >= 0; --l) {
      // What is left is split evenly over the levels still to come. With 500 features and 4 levels
      // the coarsest may take 125; if it yields only 65, the next may take 435 / 3 = 145. Level 0
      // is offered all that remains.
      int share = left / (l + 1);
      auto chosen = SpreadOverGrid(std::move(levels[l]), share, gray.size());
      left -= static_cast<int>(chosen.size());
      kept.insert(kept.end(), chosen.begin(), chosen.end());
    }
    all.swap(kept);
  }
  // ORB may drop or reorder keypoints while describing them, so the list is handed out only after
  // this call; taken earlier, it could disagree with the descriptor rows.
  orb->compute(gray, all, descriptors);
  keypoints.swap(all);
}

namespace {

// Candidate reference features: the picture described on properly filtered
// copies at a few scales, each over a short pyramid of its own. A far target
// is seen small and softened by the lens; an ORB pyramid level is a plain
// (aliased) resize.
void ReferenceCandidates(const cv::Mat& gray, const FeatureConfig& config, int count,
                         std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) {
  // Each copy is 0.6 of the one before, close to three pyramid steps at the default factor 1.2, so
  // the four levels of each copy meet or slightly overlap those of the next.
  static constexpr double kCopies[] = {1.0, 0.6, 0.36};
  FeatureConfig copyConfig = config;
  copyConfig.pyramidLevels = 4;
  const int perCopy = count / 3;
  std::vector<cv::Mat> descs;
  for (size_t c = 0; c < std::size(kCopies); ++c) {
    const double s = kCopies[c];
    cv::Mat img = gray;
    if (s != 1.0) cv::resize(gray, img, cv::Size(), s, s, cv::INTER_AREA);
    // A copy this small is left out: a 480 x 120 picture shrinks to 173 x 43 at 0.36. Its share is
    // not passed back to the larger copies, so fewer than `count` candidates may result.
    if (img.cols < 48 || img.rows < 48) continue;
    std::vector<cv::KeyPoint> k;
    cv::Mat d;
    // The last copy also gets what the earlier ones could not fill, including the remainder of the
    // division by 3.
    int budget = c + 1 == std::size(kCopies) ? count - int(keypoints.size()) : perCopy;
    ExtractFeatures(img, budget, copyConfig, k, d, true);
    // Octave in base-image levels, so it reads as the scale the point was seen at.
    const int base = int(std::lround(std::log(1.0 / s) / std::log(double(config.scaleFactor))));
    for (cv::KeyPoint& kp : k) {
      kp.pt.x = float(kp.pt.x / s);
      kp.pt.y = float(kp.pt.y / s);
      kp.size = float(kp.size / s);
      kp.octave = std::min(base + kp.octave, 31);
    }
    keypoints.insert(keypoints.end(), k.begin(), k.end());
    if (!d.empty()) descs.push_back(d);
  }
  if (!descs.empty()) cv::vconcat(descs, descriptors);
}

// The views a reference is trained on: how large it is in a 640 x 480
// frame (share of the frame's span), tilt, tilt axis, roll, blur and noise.
// From near and upright to far, steep, soft and dim: the recognition goals'
// range, small markers of 8-15% of the frame included.
struct TrainingView {
  // Angles are in degrees; blur is a Gaussian sigma in pixels and noise a standard deviation in
  // gray levels, with 0 switching either off. A gain other than 1 multiplies the gray values and
  // also lifts them by 10, so 200 at gain 0.7 becomes 150.
  double scale, tilt, axis, roll, blur, noise, gain;
};
// A row's position matters too: it selects the background, the noise seed and a small sideways
// shift, so reordering or inserting rows changes which features are chosen.
constexpr TrainingView kTrainingViews[] = {
    {0.90, 0, 0, 0, 0, 0, 1},       {0.75, 35, 0, 15, 0, 0, 1},     {0.60, 15, 90, 30, 2.0, 8, 1},
    {0.55, 45, 45, -20, 0, 0, 1},   {0.45, 0, 0, 45, 1.2, 0, 0.7},  {0.42, 30, 135, -40, 0, 10, 1},
    {0.36, 20, 90, 60, 0, 0, 1},    {0.32, 35, 0, 10, 0.8, 6, 0.8}, {0.28, 0, 0, -30, 0, 0, 1},
    {0.24, 25, 60, 80, 0, 0, 1},    {0.80, 50, 90, 0, 1.0, 0, 1},   {0.50, 40, 180, 20, 0, 12, 0.6},
    {0.20, 10, 30, 0, 0, 0, 1},     {0.65, 25, 120, -60, 1.5, 0, 1},
};

// Scenes the warped reference is laid over, so that its features compete with clutter for the
// frame's budget as they would in a real picture.
struct TrainingBackgrounds {
  std::vector<cv::Mat> gray;
  TrainingBackgrounds() {
    for (uint64_t seed : {7001u, 7002u, 7003u}) {
      cv::Mat g;
      cv::cvtColor(MakeBackground(seed), g, cv::COLOR_BGR2GRAY);
      gray.push_back(g);
    }
  }
};

// For each training view, which candidates the frame's own features find
// again (nearest descriptor near where the candidate should be, at about its
// scale): credit[v] lists the candidates found in view v.
std::vector<std::vector<int>> TrainingCredits(const cv::Mat& gray, const FeatureConfig& config,
                                              const std::vector<cv::KeyPoint>& cand, const cv::Mat& candDesc) {
  // Built once, on the first call, and only read afterwards: each view draws on a clone.
  static const TrainingBackgrounds backgrounds;
  const cv::Size frameSize(640, 480);
  const double focal = FocalForFov(frameSize.width, 60);
  const double logStep = std::log(double(config.scaleFactor));
  constexpr int kMaxDistance = 64;  // the detector's index correspondences
  constexpr double kRadius = 3.0;
  std::vector<std::vector<int>> credit;
  for (size_t v = 0; v < std::size(kTrainingViews); ++v) {
    const TrainingView& tv = kTrainingViews[v];
    const cv::Matx33d h = ViewHomography(gray.cols, gray.rows, frameSize, focal, tv.roll, tv.tilt, tv.axis, tv.scale,
                                         {frameSize.width * 0.5 + 7 * (int(v % 3) - 1), frameSize.height * 0.5});
    cv::Mat frame = backgrounds.gray[v % backgrounds.gray.size()].clone();
    // Pixels outside the reference keep the background, which needs the background to be 8-bit
    // gray of exactly the frame size; for another size OpenCV would allocate a new output and the
    // scene would be lost.
    cv::warpPerspective(gray, frame, cv::Mat(h), frameSize, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (tv.gain != 1) frame.convertTo(frame, CV_8U, tv.gain, 10);
    if (tv.blur > 0) cv::GaussianBlur(frame, frame, cv::Size(), tv.blur);
    if (tv.noise > 0) {
      // Noise is added in signed 16 bits so that negative values survive until the sum, which is
      // then clamped to 0..255. The seed depends on the view alone, so building the same picture
      // again meets the same noise.
      cv::Mat n(frame.size(), CV_16S);
      cv::RNG rng(1234 + v);
      rng.fill(n, cv::RNG::NORMAL, 0, tv.noise);
      cv::Mat f16;
      frame.convertTo(f16, CV_16S);
      f16 += n;
      f16.convertTo(frame, CV_8U);
    }
    std::vector<cv::KeyPoint> fk;
    cv::Mat fd;
    ExtractFeatures(frame, config.frameFeatures, config, fk, fd);
    // Frame keypoints by 8-pixel cell.
    constexpr int kCellSide = 8;
    const int cx = (frameSize.width + kCellSide - 1) / kCellSide, cy = (frameSize.height + kCellSide - 1) / kCellSide;
    std::vector<std::vector<int>> cells(size_t(cx) * cy);
    for (int i = 0; i < int(fk.size()); ++i)
      cells[size_t(std::clamp(int(fk[i].pt.y) / kCellSide, 0, cy - 1)) * cx +
            std::clamp(int(fk[i].pt.x) / kCellSide, 0, cx - 1)]
          .push_back(i);
    const double detH = std::abs(cv::determinant(h));
    // Starting one above the limit lets a distance of 64 pass and 65 fail. The contest is held per
    // frame keypoint: near-duplicate candidates compete for it and only the closest gets the
    // credit, the earlier one on a tie.
    std::vector<int> bestCand(fk.size(), -1), bestDist(fk.size(), kMaxDistance + 1);
    for (int c = 0; c < int(cand.size()); ++c) {
      const cv::Vec3d p = h * cv::Vec3d(cand[c].pt.x, cand[c].pt.y, 1);
      // A point on or behind the camera's horizon has no valid projection.
      if (p[2] <= 1e-9) continue;
      const double x = p[0] / p[2], y = p[1] / p[2];
      if (x < 0 || y < 0 || x >= frameSize.width || y >= frameSize.height) continue;
      // The area scale of a homography at a point is det(H) / w^3, so its square root is how much
      // lengths shrink or grow there; under tilt it differs across the picture.
      const double local = std::sqrt(detH / (p[2] * p[2] * p[2]));
      // The frame pyramid level at which the candidate should appear. Size 107 seen at half size
      // spans 53.5 pixels, and log(53.5 / 31) / log 1.2 is about 3, so octaves 2 to 4 pass the
      // test below.
      const double level = std::log(cand[c].size * local / config.patchSize) / logStep;
      const int x0 = std::max(0, int((x - kRadius) / kCellSide)), x1 = std::min(cx - 1, int((x + kRadius) / kCellSide));
      const int y0 = std::max(0, int((y - kRadius) / kCellSide)), y1 = std::min(cy - 1, int((y + kRadius) / kCellSide));
      for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx)
          for (int i : cells[size_t(yy) * cx + xx]) {
            const double dx = fk[i].pt.x - x, dy = fk[i].pt.y - y;
            if (dx * dx + dy * dy > kRadius * kRadius || std::abs(fk[i].octave - level) > 1.5) continue;
            const int d = int(cv::norm(candDesc.row(c), fd.row(i), cv::NORM_HAMMING));
            if (d < bestDist[i]) bestDist[i] = d, bestCand[i] = c;
          }
    }
    std::vector<int> found;
    for (size_t i = 0; i < fk.size(); ++i)
      if (bestCand[i] >= 0) found.push_back(bestCand[i]);
    std::sort(found.begin(), found.end());
    // Several frame keypoints can pick the same candidate; a view still credits it once.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    credit.push_back(std::move(found));
  }
  return credit;
}

}  // namespace

void ExtractReferenceFeatures(const cv::Mat& gray, const FeatureConfig& config, std::vector<cv::KeyPoint>& keypoints,
                              cv::Mat& descriptors, int* indexed) {
  keypoints.clear();
  descriptors.release();
  if (indexed) *indexed = 0;
  std::vector<cv::KeyPoint> cand;
  cv::Mat candDesc;
  ReferenceCandidates(gray, config, std::max(config.referenceCandidates, config.referenceFeatures), cand, candDesc);
  if (cand.empty() || candDesc.rows != int(cand.size())) return;
  const int keep = std::min<int>(config.referenceFeatures, int(cand.size()));
  // Greedy choice: each step takes the candidate found in the most views
  // that are still short of chosen features, in the cells of the picture
  // that are still short of them; so every distance and tilt trained on,
  // and every part of the picture (any 70% of it must hold enough), get
  // their share, and a point found in many views counts for all of them.
  const auto credit = TrainingCredits(gray, config, cand, candDesc);
  const size_t views = credit.size();
  std::vector<std::vector<uint8_t>> foundIn(cand.size(), std::vector<uint8_t>(views, 0));
  for (size_t v = 0; v < views; ++v)
    for (int c : credit[v]) foundIn[size_t(c)][v] = 1;
  constexpr int kGrid = 6;
  auto cellOf = [&](const cv::KeyPoint& k) {
    const int gx = std::clamp(int(k.pt.x * kGrid / gray.cols), 0, kGrid - 1);
    const int gy = std::clamp(int(k.pt.y * kGrid / gray.rows), 0, kGrid - 1);
    return gy * kGrid + gx;
  };
  std::vector<double> viewHeld(views, 0), cellHeld(kGrid * kGrid, 0);
  // The counts at which a view's or a cell's weight has fallen to half. Keeping 500 features gives
  // about 83 per view and 14 per cell.
  const double perView = std::max(1.0, keep / 6.0), perCell = std::max(1.0, keep / double(kGrid * kGrid));
  std::vector<uint8_t> taken(cand.size(), 0);
  std::vector<int> order;
  order.reserve(size_t(keep));
  float maxResponse = 1e-6f;
  for (const cv::KeyPoint& k : cand) maxResponse = std::max(maxResponse, k.response);
  // Gains are worked out anew for each pick because every choice changes the counts. That costs
  // picks x candidates x views, acceptable when building a reference but not per frame.
  while (int(order.size()) < keep) {
    int best = -1;
    double bestGain = -1;
    for (size_t c = 0; c < cand.size(); ++c) {
      if (taken[c]) continue;
      double gain = 0;
      for (size_t v = 0; v < views; ++v)
        if (foundIn[c][v]) gain += 1.0 / (1.0 + viewHeld[v] / perView);
      // Never found: only the response speaks for it (a small tie-breaker).
      gain += 0.05 * cand[c].response / maxResponse;
      // The crowding of the picture cell scales the whole gain, so a candidate found in many views
      // can still lose to a weaker one in an empty part of the picture.
      gain /= 1.0 + cellHeld[size_t(cellOf(cand[c]))] / perCell;
      if (gain > bestGain) bestGain = gain, best = int(c);
    }
    if (best < 0) break;
    taken[size_t(best)] = 1;
    order.push_back(best);
    for (size_t v = 0; v < views; ++v) viewHeld[v] += foundIn[size_t(best)][v];
    cellHeld[size_t(cellOf(cand[size_t(best)]))] += 1;
  }
  keypoints.reserve(order.size());
  descriptors.create(int(order.size()), candDesc.cols, candDesc.type());
  for (size_t i = 0; i < order.size(); ++i) {
    // Written in the order chosen, so any prefix is itself a balanced selection; the index relies
    // on this by taking just the first `indexed` entries.
    keypoints.push_back(cand[size_t(order[i])]);
    candDesc.row(order[i]).copyTo(descriptors.row(int(i)));
  }
  if (indexed) *indexed = std::min<int>(config.indexedFeatures, int(order.size()));
}

namespace {
// A single-channel picture is returned as a header on the same pixels, not a copy, so the result
// must not be written to.
cv::Mat ToGray(const cv::Mat& picture) {
  cv::Mat gray;
  if (picture.channels() == 1)
    gray = picture;
  else if (picture.channels() == 4)
    cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
  else
    cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
  return gray;
}
}  // namespace

bool BuildMarkerImage(const std::string& name, float widthMm, const cv::Mat& picture, MarkerImageEncoding encoding,
                      const FeatureConfig& config, MarkerImage& out, std::string* error) {
  // Lets each check report and leave in one statement; `error` may be null. Up to the feature
  // count check a failure leaves `out` untouched.
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (picture.empty()) return fail("image is empty");
  if (picture.depth() != CV_8U) return fail("image is not 8-bit");
  cv::Mat working = picture;
  int longSide = std::max(picture.cols, picture.rows);
  if (longSide != config.referenceLongSide) {
    // A 1600 x 900 picture gets s = 0.3 and becomes 480 x 270. Area averaging avoids aliasing when
    // shrinking, cubic interpolation serves enlarging, and the floor of 1 keeps an extremely thin
    // picture from rounding to zero width.
    double s = double(config.referenceLongSide) / longSide;
    cv::Size size(std::max(1, int(std::lround(picture.cols * s))), std::max(1, int(std::lround(picture.rows * s))));
    cv::resize(picture, working, size, 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  }
  // Tested after scaling, so it judges proportions rather than the original resolution: 4800 x 100
  // becomes 480 x 10 and is measured by the 10.
  if (working.cols < MarkerSetLimits::kMinImageSide || working.rows < MarkerSetLimits::kMinImageSide)
    return fail("image is too narrow");
  cv::Mat gray = ToGray(working);
  std::vector<cv::KeyPoint> kps;
  cv::Mat desc;
  int indexed = 0;
  ExtractReferenceFeatures(gray, config, kps, desc, &indexed);
  if (kps.size() < 20)
    return fail("image has too little texture to be recognised (" + std::to_string(kps.size()) + " features)");
  // From here `out` is rewritten, so an encoding failure returns false with only its descriptive
  // fields filled in.
  out = MarkerImage{};
  out.name = name;
  out.widthMm = widthMm;
  out.imageWidth = working.cols;
  out.imageHeight = working.rows;
  out.encoding = encoding;
  bool ok = true;
  std::vector<uint8_t> bytes;
  switch (encoding) {
    case MarkerImageEncoding::Png:
      ok = EncodePicturePng(working, bytes);
      break;
    case MarkerImageEncoding::Jpeg:
      // Gray: recognition compares gray pictures only, and colour would
      // double what the set costs to download and hold.
      ok = EncodePictureJpeg(gray, config.referenceJpegQuality, bytes);
      break;
    case MarkerImageEncoding::Gray8:
      bytes.assign(gray.begin<uint8_t>(), gray.end<uint8_t>());
      break;
  }
  if (!ok || bytes.empty()) return fail("image could not be encoded");
  out.image = std::move(bytes);
  out.keypoints.reserve(kps.size());
  for (const cv::KeyPoint& k : kps)
    out.keypoints.push_back({k.pt.x, k.pt.y, k.size, k.angle < 0 ? 0.0f : k.angle, k.response, k.octave});
  // The matrix was allocated in one piece, so its rows lie without gaps and copy as a single run,
  // 32 bytes per keypoint in keypoint order.
  out.descriptors.assign(desc.datastart, desc.dataend);
  out.indexedKeypoints = uint32_t(indexed);
  return true;
}

cv::Mat DecodeMarkerImageGray(const MarkerImage& image) {
  if (image.encoding == MarkerImageEncoding::Gray8) {
    // Checked before the bytes are wrapped, since the matrix header would otherwise read past the
    // end of a short buffer. The clone gives the result its own pixels, so it may outlive `image`.
    if (image.image.size() != size_t(image.imageWidth) * image.imageHeight) return {};
    return cv::Mat(image.imageHeight, image.imageWidth, CV_8UC1, const_cast<uint8_t*>(image.image.data())).clone();
  }
  cv::Mat m = DecodePicture(image.image, PictureMode::Gray);
  // Keypoints are in pixels of the stored size, so a picture decoded at any other size is refused.
  // A failed decode, being empty, ends here as well.
  if (m.cols != image.imageWidth || m.rows != image.imageHeight) return {};
  return m;
}

cv::Mat DecodeMarkerImageColor(const MarkerImage& image) {
  if (image.encoding == MarkerImageEncoding::Gray8) {
    cv::Mat g = DecodeMarkerImageGray(image), c;
    // Gray pixels are repeated over three channels so that callers get BGR for this encoding too;
    // a failed decode stays empty.
    if (!g.empty()) cv::cvtColor(g, c, cv::COLOR_GRAY2BGR);
    return c;
  }
  cv::Mat m = DecodePicture(image.image, PictureMode::Color);
  if (m.cols != image.imageWidth || m.rows != image.imageHeight) return {};
  return m;
}

}  // namespace arstage::vision
