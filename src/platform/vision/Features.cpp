#include "platform/vision/Features.h"

#include <algorithm>
#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/PictureCodec.h"

namespace arstage::vision {

const FeatureConfig& DefaultFeatureConfig() {
  static const FeatureConfig config;
  return config;
}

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
  if (static_cast<int>(all.size()) <= budget) return all;
  constexpr int kCells = 8;
  const float cw = size.width / float(kCells), ch = size.height / float(kCells);
  // The keypoints by cell, in their order within each (one counting pass, no
  // per-cell containers: this runs on every frame).
  std::vector<uint8_t> cellOf(all.size());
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
    int at[kCells * kCells];
    std::copy(start, start + kCells * kCells, at);
    for (size_t i = 0; i < all.size(); ++i) byCell[size_t(at[cellOf[i]]++)] = all[i];
  }
  for (int c = 0; c < kCells * kCells; ++c)
    std::sort(byCell.begin() + start[c], byCell.begin() + start[c + 1],
              [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
  std::vector<cv::KeyPoint> kept;
  kept.reserve(budget);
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
      int share = left / (l + 1);
      auto chosen = SpreadOverGrid(std::move(levels[l]), share, gray.size());
      left -= static_cast<int>(chosen.size());
      kept.insert(kept.end(), chosen.begin(), chosen.end());
    }
    all.swap(kept);
  }
  orb->compute(gray, all, descriptors);
  keypoints.swap(all);
}

void ExtractReferenceFeatures(const cv::Mat& gray, const FeatureConfig& config, std::vector<cv::KeyPoint>& keypoints,
                              cv::Mat& descriptors) {
  keypoints.clear();
  descriptors.release();
  // A far target is seen small and softened by the lens; an ORB pyramid level
  // is a plain (aliased) resize. So the reference is described on properly
  // filtered copies at a few scales, each over a short pyramid of its own.
  static constexpr double kCopies[] = {1.0, 0.6, 0.36};
  FeatureConfig copyConfig = config;
  copyConfig.pyramidLevels = 4;
  const int perCopy = config.referenceFeatures / 3;
  std::vector<cv::Mat> descs;
  for (size_t c = 0; c < std::size(kCopies); ++c) {
    const double s = kCopies[c];
    cv::Mat img = gray;
    if (s != 1.0) cv::resize(gray, img, cv::Size(), s, s, cv::INTER_AREA);
    if (img.cols < 48 || img.rows < 48) continue;
    std::vector<cv::KeyPoint> k;
    cv::Mat d;
    int budget = c + 1 == std::size(kCopies) ? config.referenceFeatures - int(keypoints.size()) : perCopy;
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

namespace {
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
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (picture.empty()) return fail("image is empty");
  if (picture.depth() != CV_8U) return fail("image is not 8-bit");
  cv::Mat working = picture;
  int longSide = std::max(picture.cols, picture.rows);
  if (longSide != config.referenceLongSide) {
    double s = double(config.referenceLongSide) / longSide;
    cv::Size size(std::max(1, int(std::lround(picture.cols * s))), std::max(1, int(std::lround(picture.rows * s))));
    cv::resize(picture, working, size, 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  }
  if (working.cols < MarkerSetLimits::kMinImageSide || working.rows < MarkerSetLimits::kMinImageSide)
    return fail("image is too narrow");
  cv::Mat gray = ToGray(working);
  std::vector<cv::KeyPoint> kps;
  cv::Mat desc;
  ExtractReferenceFeatures(gray, config, kps, desc);
  if (kps.size() < 20)
    return fail("image has too little texture to be recognised (" + std::to_string(kps.size()) + " features)");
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
      ok = EncodePictureJpeg(working, 92, bytes);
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
  out.descriptors.assign(desc.datastart, desc.dataend);
  return true;
}

cv::Mat DecodeMarkerImageGray(const MarkerImage& image) {
  if (image.encoding == MarkerImageEncoding::Gray8) {
    if (image.image.size() != size_t(image.imageWidth) * image.imageHeight) return {};
    return cv::Mat(image.imageHeight, image.imageWidth, CV_8UC1, const_cast<uint8_t*>(image.image.data())).clone();
  }
  cv::Mat m = DecodePicture(image.image, PictureMode::Gray);
  if (m.cols != image.imageWidth || m.rows != image.imageHeight) return {};
  return m;
}

cv::Mat DecodeMarkerImageColor(const MarkerImage& image) {
  if (image.encoding == MarkerImageEncoding::Gray8) {
    cv::Mat g = DecodeMarkerImageGray(image), c;
    if (!g.empty()) cv::cvtColor(g, c, cv::COLOR_GRAY2BGR);
    return c;
  }
  cv::Mat m = DecodePicture(image.image, PictureMode::Color);
  if (m.cols != image.imageWidth || m.rows != image.imageHeight) return {};
  return m;
}

}  // namespace arstage::vision
