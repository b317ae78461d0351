/*
 * Builds small marker sets in memory, writes them to bytes, and checks that reading gives the same
 * set back or refuses a damaged one with the right message. Most tests follow one path: Image and
 * TwoImages make the set, Bytes serialises it, an edit at a fixed offset spoils it, and Reseal
 * renews the checksums so that the reader gets as far as the field under test. Those offsets
 * depend on the record layout and on the names and keypoint counts chosen in the helpers, so they
 * must change together. One test also runs an older stored file through the vision tracker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/Debug.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/Synthetic.h"
#include "platform/vision/VisionTracker.h"

namespace arstage {
namespace {

// Gives an empty vector when the file cannot be opened, so callers must check for that before
// using the bytes. The stream-buffer iterators copy raw bytes and skip no whitespace.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ARSTAGE_TRACKER_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The contents are made up but repeatable. Both multipliers, 31 and 7, are odd, so 256 bytes in a
// row are all different and data shifted by one byte cannot compare equal. The modulo keeps
// keypoints inside the image and octaves within 0 to 7: keypoint 9 of a 16 x 12 image sits at (9,
// 9) with octave 1.
MarkerImage Image(const std::string& name, int w, int h, int keypoints) {
  MarkerImage m;
  m.name = name;
  m.widthMm = 150;
  m.imageWidth = w;
  m.imageHeight = h;
  m.encoding = MarkerImageEncoding::Gray8;
  m.image.resize(size_t(w) * h);
  for (size_t i = 0; i < m.image.size(); ++i) m.image[i] = uint8_t(i * 31);
  for (int k = 0; k < keypoints; ++k) m.keypoints.push_back({float(k % w), float(k % h), 31, float(k), 0.5f, k % 8});
  // Each keypoint owns 32 descriptor bytes, so 5 keypoints need exactly 160.
  m.descriptors.resize(size_t(keypoints) * 32);
  for (size_t i = 0; i < m.descriptors.size(); ++i) m.descriptors[i] = uint8_t(i * 7 + 3);
  return m;
}

// The damage tests count on the first image having a 5-letter name and 5 keypoints: they reach
// later fields by adding 5 and 5 * 32 to their offsets. The size comparison counts on 8 keypoints
// in total.
MarkerSet TwoImages() {
  MarkerSet s;
  s.images.push_back(Image("first", 16, 12, 5));
  s.images.push_back(Image("second", 20, 10, 3));
  return s;
}

// A failed write marks the test as failed but does not stop it; the caller then goes on with an
// empty vector.
std::vector<uint8_t> Bytes(const MarkerSet& s) {
  std::string error;
  auto b = WriteMarkerSet(s, &error);
  EXPECT_TRUE(b) << error;
  return b ? *b : std::vector<uint8_t>{};
}

// Stores the low byte first whatever the host's byte order, overwriting in place. The caller must
// make sure that four bytes exist at the offset.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Recomputes both checksums after an edit, so the checks behind them are reached.
void Reseal(std::vector<uint8_t>& b) {
  // The payload sum goes in first because it lies at bytes 32 to 35, inside the 36 bytes that the
  // header sum covers. In the other order the header sum would be stale at once.
  Put32(b, 32, Crc32(std::span(b).subspan(40)));
  Put32(b, 36, Crc32(std::span(b).first(36)));
}

// Offset of the first record's fields: 40 header, 4 record size, 2 name length.
constexpr size_t kFirstName = 46;

TEST(MarkerSet, WritesAndReadsBackEveryFieldInEitherVersion) {
  for (uint16_t version : {uint16_t(1), uint16_t(2)}) {
    SCOPED_TRACE("version " + std::to_string(version));
    MarkerSet s = TwoImages();
    s.version = version;
    // Fewer indexed keypoints than the image's 5, so the count has to survive the trip by itself
    // and cannot be rebuilt from the number of keypoints.
    if (version == 2) s.images[0].indexedKeypoints = 3;
    auto bytes = Bytes(s);
    std::string error;
    auto r = ReadMarkerSet(bytes, &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->version, version);
    ASSERT_EQ(r->images.size(), 2u);
    EXPECT_EQ(r->features, s.features);
    // Version 2 packs keypoints: places to a small fraction of a pixel, angles
    // to 1.4 degrees, sizes to 4.4%.
    const float placeTol = version == 1 ? 0 : 0.01f, angleTol = version == 1 ? 0 : 0.71f;
    for (size_t i = 0; i < 2; ++i) {
      const MarkerImage &a = s.images[i], &b = r->images[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.widthMm, b.widthMm);
      EXPECT_EQ(a.imageWidth, b.imageWidth);
      EXPECT_EQ(a.imageHeight, b.imageHeight);
      EXPECT_EQ(a.image, b.image);
      EXPECT_EQ(a.descriptors, b.descriptors);
      EXPECT_EQ(a.IndexedCount(), b.IndexedCount());
      ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
      for (size_t k = 0; k < a.keypoints.size(); ++k) {
        EXPECT_NEAR(a.keypoints[k].x, b.keypoints[k].x, placeTol);
        EXPECT_NEAR(a.keypoints[k].y, b.keypoints[k].y, placeTol);
        // Rounding to the nearest step is off by at most half a step: 1.4 degrees gives about 0.7,
        // and 4.4% gives about 2.2%. Version 1 has a tolerance of 0, so its values must match
        // exactly.
        EXPECT_NEAR(a.keypoints[k].angle, b.keypoints[k].angle, angleTol);
        EXPECT_NEAR(a.keypoints[k].size, b.keypoints[k].size, version == 1 ? 0 : 0.023 * a.keypoints[k].size);
        EXPECT_EQ(a.keypoints[k].octave, b.keypoints[k].octave);
      }
    }
    // Holds for version 2 as well, although packing loses precision: a value that was unpacked
    // once must pack to the same code again.
    EXPECT_EQ(*WriteMarkerSet(*r, &error), bytes) << "reading then writing gives the same bytes";
  }
  // The first image has 5 keypoints and the second 3. Version 1 is larger by 8 * 17 = 136 bytes of
  // keypoints, less the 2 * 4 = 8 bytes of indexed counts it does not have, which makes 128.
  MarkerSet small = TwoImages(), old = TwoImages();
  old.version = 1;
  EXPECT_EQ(Bytes(old).size() - Bytes(small).size(), 8u * 17 - 2 * 4)
      << "8 keypoints of 17 bytes fewer each, 2 records of one count more";
}

TEST(MarkerSet, AnOldFileFromTheCompilerIsStillReadAndRecognised) {
  // Made by arstage-markerset before the format's version 2 (a 240 x 180
  // poster, JPEG), kept as it came out.
  const auto bytes = ReadFixture("poster-v1.arset");
  ASSERT_FALSE(bytes.empty());
  std::string error;
  auto set = ReadMarkerSet(bytes, &error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->version, 1);
  ASSERT_EQ(set->images.size(), 1u);
  const MarkerImage& m = set->images[0];
  EXPECT_EQ(m.name, "poster");
  EXPECT_EQ(m.imageWidth, 480);
  EXPECT_EQ(m.IndexedCount(), m.keypoints.size());
  EXPECT_EQ(*WriteMarkerSet(*set, &error), bytes) << "an old file writes back as it was";

  VisionTrackerConfig config;
  // Targets are read straight after ProcessFrame with no waiting, so the test relies on
  // synchronous processing.
  config.sync = true;
  VisionTracker tracker(config);
  ASSERT_TRUE(tracker.AddTrackableSet(bytes, "old"));
  tracker.Start();
  const cv::Mat picture = vision::DecodeMarkerImageColor(m);
  ASSERT_FALSE(picture.empty());
  const cv::Matx33d h = vision::ViewHomography(m.imageWidth, m.imageHeight, {640, 480},
                                               vision::FocalForFov(640, 60), 10, 25, 30, 0.6, {330, 250});
  const cv::Mat frame = vision::RenderView(vision::MakeBackground(3), {picture}, {{0, h}}, {}, 1);
  tracker.ProcessFrame(frame.data, frame.cols, frame.rows, frame.step);
  ASSERT_EQ(tracker.Targets().size(), 1u);
  EXPECT_EQ(tracker.Targets()[0].name, "poster");
  // The homography that drew the poster also gives its true corners, so each tracked corner may
  // lie at most 2 pixels from the exact answer.
  const auto truth = vision::ProjectCorners(h, m.imageWidth, m.imageHeight);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(std::hypot(tracker.Targets()[0].corners[k].x - truth[k].x, tracker.Targets()[0].corners[k].y - truth[k].y), 0, 2.0) << "corner " << k;
}

TEST(MarkerSet, CrcMatchesTheZlibPolynomial) {
  // This is the well-known check value of CRC-32 for these nine digits. Round trips alone would
  // not notice a wrong polynomial, since writer and reader would agree on it.
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0xCBF43926u);
}

TEST(MarkerSet, WriterRefusesWhatTheReaderWouldRefuse) {
  struct Case {
    const char* what;
    std::function<void(MarkerSet&)> edit;
    const char* message;
  };
  const Case cases[] = {
      {"duplicate names", [](MarkerSet& s) { s.images[1].name = "first"; }, "duplicate image name"},
      {"empty name", [](MarkerSet& s) { s.images[0].name.clear(); }, "image name"},
      {"control character", [](MarkerSet& s) { s.images[0].name = "a\nb"; }, "image name"},
      {"zero width", [](MarkerSet& s) { s.images[0].widthMm = 0; }, "physical width"},
      {"nan width", [](MarkerSet& s) { s.images[0].widthMm = NAN; }, "physical width"},
      {"tiny image", [](MarkerSet& s) { s.images[0].imageWidth = 2; }, "image size"},
      {"descriptors short", [](MarkerSet& s) { s.images[0].descriptors.pop_back(); }, "descriptor data"},
      {"keypoint outside", [](MarkerSet& s) { s.images[0].keypoints[0].x = 1000; }, "keypoint out of range"},
      {"raw size", [](MarkerSet& s) { s.images[0].image.pop_back(); }, "raw image size"},
  };
  for (const Case& c : cases) {
    // A fresh set for each case keeps one edit from causing the next refusal.
    MarkerSet s = TwoImages();
    c.edit(s);
    std::string error;
    EXPECT_FALSE(WriteMarkerSet(s, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(MarkerSet, DamagedFilesAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* message;
  };
  // The first six edits leave the checksums alone and test the outer checks. The expected messages
  // also fix their order: a wrong magic is reported before the header checksum it upsets, and a
  // wrong length before the payload checksum. The later edits reseal, so only the altered field is
  // at fault.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "too short"},
      {"bad magic", [](auto& b) { b[0] = 'X'; }, "bad magic"},
      {"header garbled", [](auto& b) { b[13] ^= 1; }, "header checksum"},
      {"payload garbled", [](auto& b) { b[b.size() - 3] ^= 0x10; }, "payload checksum"},
      {"truncated", [](auto& b) { b.resize(b.size() - 7); }, "truncated"},
      {"padded", [](auto& b) { b.push_back(0); }, "does not match the header"},
      {"future version",
       [](auto& b) {
         b[8] = 9;
         Reseal(b);
       },
       "unsupported marker-set version"},
      {"absurd count",
       [](auto& b) {
         Put32(b, 12, 0xFFFFFFFFu);
         Reseal(b);
       },
       "exceeds the limit"},
      {"count beyond records",
       [](auto& b) {
         // Records are numbered from 0, so the missing third one is reported as marker 2.
         Put32(b, 12, 3);
         Reseal(b);
       },
       "marker 2: record is truncated"},
      {"count that cannot fit",
       [](auto& b) {
         // Low enough to pass the limit on the count, yet far more records than this payload could
         // hold.
         Put32(b, 12, 90000);
         Reseal(b);
       },
       "does not fit"},
      {"record size too large",
       [](auto& b) {
         Put32(b, 40, 1u << 30);
         Reseal(b);
       },
       "record size exceeds"},
      {"zero name length",
       [](auto& b) {
         b[44] = 0;
         b[45] = 0;
         Reseal(b);
       },
       "name length"},
      {"unknown encoding",
       [](auto& b) {
         // Byte 59: the name starts at 46 and takes 5 bytes, then come 8 bytes of physical width
         // and image size.
         b[kFirstName + 5 + 8] = 77;
         Reseal(b);
       },
       "unknown image encoding"},
      {"claims png",
       [](auto& b) {
         b[kFirstName + 5 + 8] = 1;
         Reseal(b);
       },
       "not a PNG"},
      {"octave out of range",
       [](auto& b) {
         // After the fixed fields, the indexed count and 5 descriptors: the
         // first packed keypoint, its octave last.
         b[kFirstName + 5 + 4 + 4 + 2 + 8 + 4 + 5 * 32 + 6] = 200;
         Reseal(b);
       },
       "keypoint out of range"},
      {"more indexed than there are",
       [](auto& b) {
         // Byte 69 holds the indexed count; 6 is one more than the image's 5 keypoints.
         Put32(b, kFirstName + 5 + 4 + 4 + 2 + 8, 6);
         Reseal(b);
       },
       "indexed keypoint count"},
  };
  for (const Case& c : cases) {
    auto bytes = Bytes(TwoImages());
    c.edit(bytes);
    std::string error;
    EXPECT_FALSE(ReadMarkerSet(bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // A tracker adds nothing of a refused file and says why in the developer log.
    Debug::Clear();
    ControllableTracker tracker;
    EXPECT_FALSE(tracker.AddTrackableSet(bytes, "client-7")) << c.what;
    EXPECT_TRUE(tracker.ImageNames().empty()) << c.what;
    EXPECT_FALSE(tracker.HasTrackableSet("client-7")) << c.what;
    EXPECT_TRUE(Debug::Contains("marker set \"client-7\" refused", LogLevel::Error)) << c.what;
  }
}

TEST(MarkerSet, AVersion1KeypointThatIsNotANumberIsRefused) {
  MarkerSet s = TwoImages();
  s.version = 1;
  auto bytes = Bytes(s);
  // Version 1 has no indexed count and puts the keypoints right after the fixed fields, so byte 69
  // starts a float here. The value is a NaN, for which every ordered comparison is false: a range
  // check that only asks whether x is too small or too large would let it through.
  Put32(bytes, kFirstName + 5 + 4 + 4 + 2 + 8, 0x7FC00000u);  // first keypoint's x
  Reseal(bytes);
  std::string error;
  EXPECT_FALSE(ReadMarkerSet(bytes, &error));
  EXPECT_NE(error.find("keypoint out of range"), std::string::npos) << error;
}

TEST(MarkerSet, DuplicateNamesInsideAFileAreRefused) {
  // Two records with equal names cannot come from the writer; forge one by
  // giving both images 5-byte names and copying the first over the second.
  MarkerSet s;
  s.images.push_back(Image("aaaaa", 16, 12, 2));
  s.images.push_back(Image("bbbbb", 16, 12, 2));
  auto bytes = Bytes(s);
  // The record size does not count its own 4 bytes, so the second record starts at 44 plus that
  // size. Another 4 + 2 bytes skip its size and name length.
  size_t second = 40 + 4 + *reinterpret_cast<const uint32_t*>(&bytes[40]) + 4 + 2;  // little-endian host
  // Confirms the computed offset before anything is overwritten. Names of equal length leave all
  // other offsets and sizes valid.
  ASSERT_EQ(std::memcmp(&bytes[second], "bbbbb", 5), 0);
  std::memcpy(&bytes[second], "aaaaa", 5);
  Reseal(bytes);
  std::string error;
  EXPECT_FALSE(ReadMarkerSet(bytes, &error));
  EXPECT_NE(error.find("duplicate image name \"aaaaa\""), std::string::npos) << error;
}

TEST(MarkerSet, EmptySetIsValid) {
  MarkerSet s;
  std::string error;
  // With no images the reader must still accept the file; a failed write would arrive here as
  // empty bytes and be refused as too short.
  auto r = ReadMarkerSet(Bytes(s), &error);
  ASSERT_TRUE(r) << error;
  EXPECT_TRUE(r->images.empty());
}

}  // namespace
}  // namespace arstage
