#include "platform/vision/Reference.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "platform/vision/Features.h"
#include "platform/vision/PhotometricAgreement.h"
#include "platform/vision/PictureCache.h"
#include "platform/vision/PictureCodec.h"

namespace arstage::vision {

uint64_t Reference::NextCacheId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(2);  // even: the picture, odd: its thumbnail
}

const float* Reference::AngleTable() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = UnpackKeypointAngle(uint8_t(i));
    return t;
  }();
  return table.data();
}

const float* Reference::SizeTable() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = UnpackKeypointSize(uint8_t(i));
    return t;
  }();
  return table.data();
}

std::shared_ptr<const cv::Mat> Reference::Gray() const {
  return PictureCache::Instance().Get(cacheId_, [this] {
    MarkerImage m;
    m.imageWidth = width;
    m.imageHeight = height;
    m.encoding = encoding;
    m.image = encoded;
    return DecodeMarkerImageGray(m);
  });
}

std::shared_ptr<const cv::Mat> Reference::Thumbnail() const {
  return PictureCache::Instance().Get(cacheId_ + 1, [this] {
    // Most candidates a frame checks are rejected on their thumbnail alone:
    // it is decoded at a quarter of the size (several times faster), not
    // from the whole picture.
    cv::Mat g;
    if (encoding != MarkerImageEncoding::Gray8) g = DecodePicture(encoded, PictureMode::GrayQuarter);
    if (g.empty()) g = *Gray();
    return PhotometricThumbnail(g, width, height);
  });
}

size_t ReferenceDatabase::MemoryBytes() const {
  size_t b = refs.capacity() * sizeof(refs[0]);
  for (const auto& r : refs)
    b += sizeof(Reference) + r->points.capacity() * sizeof(cv::Point2f) + r->octaves.capacity() +
         r->angleCodes.capacity() + r->sizeCodes.capacity() + r->descriptorBytes.capacity() + r->encoded.capacity() +
         r->name.capacity() + r->setName.capacity();
  for (const Part& p : parts)
    if (p.index) b += p.index->MemoryBytes();
  return b;
}

std::shared_ptr<const ReferenceDatabase> AddToDatabase(const std::shared_ptr<const ReferenceDatabase>& base,
                                                       ReferenceList added, HammingIndex::Params params) {
  auto db = std::make_shared<ReferenceDatabase>();
  if (base) *db = *base;
  ReferenceDatabase::Part part;
  part.first = int(db->refs.size());
  part.count = int(added.size());
  std::vector<HammingIndex::Rows> rows;
  rows.reserve(added.size());
  for (const auto& r : added) rows.push_back({r->descriptors.data, std::min(r->indexed, r->descriptors.rows)});
  auto index = std::make_shared<HammingIndex>(params);
  index->Build(rows);
  part.index = std::move(index);
  db->refs.insert(db->refs.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  db->parts.push_back(std::move(part));
  return db;
}

std::shared_ptr<Reference> Reference::FromMarkerImage(MarkerImage&& image, const std::string& setName) {
  auto r = std::make_shared<Reference>();
  r->name = std::move(image.name);
  r->setName = setName;
  r->widthMm = image.widthMm;
  r->width = image.imageWidth;
  r->height = image.imageHeight;
  const size_t n = image.keypoints.size();
  r->indexed = int(image.IndexedCount());
  r->points.reserve(n);
  r->octaves.reserve(n);
  r->angleCodes.reserve(n);
  r->sizeCodes.reserve(n);
  for (const MarkerKeypoint& k : image.keypoints) {
    r->points.emplace_back(k.x, k.y);
    r->octaves.push_back(int8_t(std::clamp(k.octave, 0, 127)));
    r->angleCodes.push_back(PackKeypointAngle(k.angle));
    r->sizeCodes.push_back(PackKeypointSize(k.size));
  }
  // The descriptors are taken over, not copied, unless their rows would
  // straddle cache lines: the index search fetches rows one by one, at
  // random, and a row on two lines costs two fetches. Then they move once
  // into a buffer where the first row starts on a 32-byte boundary.
  r->descriptorBytes = std::move(image.descriptors);
  r->descriptorBytes.resize(n * 32);
  size_t shift = 0;
  if (const size_t misalign = reinterpret_cast<uintptr_t>(r->descriptorBytes.data()) % 32; n && misalign) {
    std::vector<uint8_t> aligned(n * 32 + 32);
    shift = (32 - reinterpret_cast<uintptr_t>(aligned.data()) % 32) % 32;
    std::memcpy(aligned.data() + shift, r->descriptorBytes.data(), n * 32);
    r->descriptorBytes = std::move(aligned);
  }
  r->descriptors = n ? cv::Mat(int(n), 32, CV_8U, r->descriptorBytes.data() + shift) : cv::Mat(0, 32, CV_8U);
  r->encoding = image.encoding;
  r->encoded = std::move(image.image);
  return r;
}

}  // namespace arstage::vision
