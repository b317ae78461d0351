#pragma once
// The marker-set file: the tracker's own container for a group of reference
// images. One file holds, per marker image, its stored image name, physical
// width, the reference image itself and its precomputed natural features, so
// that adding a set to a tracker only parses and indexes (no feature
// extraction). The byte layout is documented in docs/marker-set-format.md.
//
// Every file is checked before anything of it is used: a file that is
// truncated, garbled (checksums), or declares absurd counts or sizes is refused
// as a whole with a message that says what is wrong.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace arstage {

inline constexpr char kMarkerSetMagic[8] = {'A', 'R', 'S', 'M', 'S', 'E', 'T', '\0'};
// The version the writer makes by default. Version 1 files (full-precision
// keypoints, every keypoint indexed) are still read, and written back as they were.
inline constexpr uint16_t kMarkerSetVersion = 2;
inline constexpr uint16_t kMarkerSetOldestVersion = 1;

// Limits a reader enforces. They are far above what a real set holds and low
// enough that a hostile header cannot make the reader allocate gigabytes.
struct MarkerSetLimits {
  static constexpr uint32_t kMaxMarkers = 100000;
  static constexpr size_t kMaxNameBytes = 255;
  static constexpr int kMinImageSide = 8;
  static constexpr int kMaxImageSide = 8192;
  static constexpr uint32_t kMaxImageBytes = 64u << 20;
  static constexpr uint32_t kMaxKeypoints = 20000;
  static constexpr float kMinWidthMm = 0.1f;
  static constexpr float kMaxWidthMm = 100000.0f;  // 100 m: a building facade
};

enum class MarkerImageEncoding : uint8_t { Png = 1, Jpeg = 2, Gray8 = 3 };

// Which detector produced the stored features. The tracker refuses features of
// a kind (or parameters) it cannot match against its own frame features.
enum class MarkerFeatureType : uint8_t { Orb = 1 };

struct MarkerFeatureParams {
  MarkerFeatureType type = MarkerFeatureType::Orb;
  uint8_t pyramidLevels = 8;
  uint16_t descriptorBytes = 32;
  float scaleFactor = 1.2f;
  bool operator==(const MarkerFeatureParams&) const = default;
};

// One keypoint in the stored image's pixel coordinates (pixel centres at
// integers, as OpenCV counts them).
struct MarkerKeypoint {
  float x = 0, y = 0;
  float size = 0;
  float angle = 0;
  float response = 0;
  int32_t octave = 0;
};

struct MarkerImage {
  std::string name;     // the name the tracker reports this image under
  float widthMm = 100;  // physical width of the printed image
  int imageWidth = 0;   // pixel size of the stored image (keypoints refer to it)
  int imageHeight = 0;
  MarkerImageEncoding encoding = MarkerImageEncoding::Png;
  std::vector<uint8_t> image;  // the encoded reference image
  std::vector<MarkerKeypoint> keypoints;
  std::vector<uint8_t> descriptors;  // keypoints.size() * descriptorBytes
  // The first `indexedKeypoints` keypoints are the ones recognition looks up
  // in its descriptor index (the steadiest); the others only serve matching
  // around a target already found. 0: every keypoint (as version 1 files).
  uint32_t indexedKeypoints = 0;
  size_t IndexedCount() const {
    return indexedKeypoints == 0 ? keypoints.size() : std::min<size_t>(indexedKeypoints, keypoints.size());
  }
};

struct MarkerSet {
  // The layout the set was read from, and the one it is written in.
  uint16_t version = kMarkerSetVersion;
  MarkerFeatureParams features;
  std::vector<MarkerImage> images;
};

// A keypoint's angle in 256 steps and its size in 16 steps per octave of
// two, as version 2 files store them (and the tracker holds them).
uint8_t PackKeypointAngle(float degrees);
float UnpackKeypointAngle(uint8_t code);
uint8_t PackKeypointSize(float size);
float UnpackKeypointSize(uint8_t code);

// Serialises a set. The set must satisfy the limits above and hold unique
// names (ValidateMarkerSet); otherwise nothing is written and the error is set.
std::optional<std::vector<uint8_t>> WriteMarkerSet(const MarkerSet& set, std::string* error);

// Parses and checks a whole file. On any fault returns nullopt and a message
// naming the fault (and the marker index where it applies).
std::optional<MarkerSet> ReadMarkerSet(std::span<const uint8_t> bytes, std::string* error);

// Checks the invariants that both the writer and the reader enforce.
bool ValidateMarkerSet(const MarkerSet& set, std::string* error);

// CRC-32 (IEEE 802.3, the zlib polynomial) of a byte range.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace arstage
