#include "platform/vision/Features.h"

#include <algorithm>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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

void ExtractFeatures(const cv::Mat& gray, int maxFeatures, const FeatureConfig& config,
                     std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) {
  keypoints.clear();
  descriptors.release();
  if (gray.empty()) return;
  // Over-detect, then keep the best per grid cell and level.
  thread_local cv::Ptr<cv::ORB> orb;
  thread_local int orbFeatures = -1;
  int detect = maxFeatures * 2;
  if (!orb || orbFeatures != detect) {
    orb = cv::ORB::create(detect, config.scaleFactor, config.pyramidLevels, config.edgeThreshold, 0, 2,
                          cv::ORB::HARRIS_SCORE, config.patchSize, config.fastThreshold);
    orbFeatures = detect;
  }
  std::vector<cv::KeyPoint> all;
  orb->detect(gray, all);
  if (static_cast<int>(all.size()) > maxFeatures) {
    constexpr int kCells = 8;
    const float cw = gray.cols / float(kCells), ch = gray.rows / float(kCells);
    std::vector<std::vector<cv::KeyPoint>> cells(kCells * kCells);
    for (const cv::KeyPoint& k : all) {
      int cx = std::clamp(int(k.pt.x / cw), 0, kCells - 1), cy = std::clamp(int(k.pt.y / ch), 0, kCells - 1);
      cells[cy * kCells + cx].push_back(k);
    }
    for (auto& c : cells)
      std::sort(c.begin(), c.end(), [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
    // Round-robin over cells: each takes its next best until the budget is used.
    std::vector<cv::KeyPoint> kept;
    kept.reserve(maxFeatures);
    for (size_t rank = 0; static_cast<int>(kept.size()) < maxFeatures; ++rank) {
      bool any = false;
      for (auto& c : cells)
        if (rank < c.size()) {
          any = true;
          kept.push_back(c[rank]);
          if (static_cast<int>(kept.size()) >= maxFeatures) break;
        }
      if (!any) break;
    }
    all.swap(kept);
  }
  orb->compute(gray, all, descriptors);
  keypoints.swap(all);
}

namespace {
cv::Mat ToGray(const cv::Mat& picture) {
  cv::Mat gray;
  if (picture.channels() == 1) gray = picture;
  else if (picture.channels() == 4) cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
  else cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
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
  ExtractFeatures(gray, config.referenceFeatures, config, kps, desc);
  if (kps.size() < 20) return fail("image has too little texture to be recognised (" + std::to_string(kps.size()) + " features)");
  out = MarkerImage{};
  out.name = name;
  out.widthMm = widthMm;
  out.imageWidth = working.cols;
  out.imageHeight = working.rows;
  out.encoding = encoding;
  bool ok = true;
  std::vector<uint8_t> bytes;
  switch (encoding) {
    case MarkerImageEncoding::Png: ok = cv::imencode(".png", working, bytes); break;
    case MarkerImageEncoding::Jpeg: ok = cv::imencode(".jpg", working, bytes, {cv::IMWRITE_JPEG_QUALITY, 92}); break;
    case MarkerImageEncoding::Gray8: bytes.assign(gray.begin<uint8_t>(), gray.end<uint8_t>()); break;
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
  cv::Mat m = cv::imdecode(image.image, cv::IMREAD_GRAYSCALE);
  if (m.cols != image.imageWidth || m.rows != image.imageHeight) return {};
  return m;
}

cv::Mat DecodeMarkerImageColor(const MarkerImage& image) {
  if (image.encoding == MarkerImageEncoding::Gray8) {
    cv::Mat g = DecodeMarkerImageGray(image), c;
    if (!g.empty()) cv::cvtColor(g, c, cv::COLOR_GRAY2BGR);
    return c;
  }
  cv::Mat m = cv::imdecode(image.image, cv::IMREAD_COLOR);
  if (m.cols != image.imageWidth || m.rows != image.imageHeight) return {};
  return m;
}

}  // namespace arstage::vision
