#pragma once
// A reference image as recognition uses it (its features, packed for the
// index search, and its encoded picture, decoded on demand into a shared
// cache), and the database of every added set's references.
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/tracker/MarkerSet.h"
#include "platform/vision/HammingIndex.h"

namespace arstage::vision {

struct Reference {
  std::string name;
  std::string setName;
  float widthMm = 100;
  int width = 0, height = 0;
  std::vector<cv::Point2f> points;
  std::vector<int8_t> octaves;
  // Angle (degrees, as ORB measures them) and diameter (reference pixels)
  // of each keypoint, packed as the set file packs them: a byte each.
  std::vector<uint8_t> angleCodes, sizeCodes;
  float Angle(size_t i) const { return AngleTable()[angleCodes[i]]; }
  float Size(size_t i) const { return SizeTable()[sizeCodes[i]]; }
  cv::Mat descriptors;        // N x 32, CV_8U, over descriptorBytes (the one copy)
  int indexed = 0;            // the first `indexed` descriptors are in the index
  std::vector<uint8_t> descriptorBytes;
  MarkerImageEncoding encoding = MarkerImageEncoding::Png;
  std::vector<uint8_t> encoded;

  // The reference picture in gray, decoded when needed and kept in the
  // picture cache (thread-safe; empty when the picture cannot be decoded).
  std::shared_ptr<const cv::Mat> Gray() const;
  // A small smoothed copy for the photometric check (CV_32F), likewise.
  std::shared_ptr<const cv::Mat> Thumbnail() const;

  static std::shared_ptr<Reference> FromMarkerImage(MarkerImage&& image, const std::string& setName);
  static const float* AngleTable();
  static const float* SizeTable();

 private:
  const uint64_t cacheId_ = NextCacheId();
  static uint64_t NextCacheId();
};

using ReferenceList = std::vector<std::shared_ptr<const Reference>>;

// Decoded reference pictures are kept while used, and the least recently
// used are released once they take more than the budget (bytes; the default,
// 6 MB, holds about thirty-five pictures of 480 x 360, or five hundred
// thumbnails).
void SetPictureCacheBudget(size_t bytes);
size_t PictureCacheBytes();

// The references of every added set, with one index part per set: adding a
// set indexes only its own references, and recognition searches every part.
struct ReferenceDatabase {
  ReferenceList refs;
  struct Part {
    int first = 0, count = 0;
    std::shared_ptr<const HammingIndex> index;
  };
  std::vector<Part> parts;
  size_t MemoryBytes() const;
};

// `base` (may be null) with `added` appended and indexed as a part of its own.
std::shared_ptr<const ReferenceDatabase> AddToDatabase(const std::shared_ptr<const ReferenceDatabase>& base,
                                                       ReferenceList added, HammingIndex::Params params = {});

}  // namespace arstage::vision
