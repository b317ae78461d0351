// The ZXing-backed decoder service on real pictures: the shared QR photo fixtures,
// codes written at test time (upright, turned, inverted, in the engine's row order),
// and the camera-block read that feeds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "engine/services/CameraBlock.h"
#include "platform/qr/ZXingQRDecoder.h"
#include "platform/vision/PictureCodec.h"
#include "platform/vision/VisionTracker.h"
#include "qr/QRTestSupport.h"

using namespace arstage;
namespace fs = std::filesystem;

namespace {

// The service is a temporary that dies when this function returns, so the reader handed back has
// to work without it.
std::shared_ptr<IQRReader> Reader(bool rotate = true, bool inverted = true) {
  QRReaderOptions o;
  o.autoRotate = rotate;
  o.tryInverted = inverted;
  return ZXingQRDecoderService().CreateReader(o);
}

// Row 0 of a cv::Mat is the top of the picture, hence TopDown. A picture stored from the bottom
// has to call Decode itself with BottomUp, as the flipped case below does.
QRDecodeResult DecodeMat(IQRReader& r, const cv::Mat& m) {
  auto px = qrtest::ToPixels(m);
  return r.Decode(px, m.cols, m.rows, RowOrder::TopDown);
}

// Reads the bytes as they are, with nothing trimmed, so a newline at the end of an expected text
// would count in the comparison. A file that can't be opened gives an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Reads every photo of the shared fixtures; returns name -> result.
std::map<std::string, QRDecodeResult> ReadPhotos(IQRReader& reader, const fs::path& root,
                                                 std::map<std::string, std::string>& expected) {
  std::map<std::string, QRDecodeResult> out;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(dir.path())) {
      const std::string ext = f.path().extension().string();
      // The match is case-sensitive and also passes over the .txt files that lie beside the
      // pictures.
      if (ext != ".png" && ext != ".webp" && ext != ".jpg") continue;
      // The key is folder/stem without the extension: a.png and a.jpg in one folder would share an
      // entry, and the later one would replace the earlier.
      const std::string name = dir.path().filename().string() + "/" + f.path().stem().string();
      cv::Mat img = vision::ReadPicture(f.path().string());
      EXPECT_FALSE(img.empty()) << name;
      // EXPECT_FALSE records the failure but goes on, so the empty picture has to be skipped by
      // hand. It then lacks an entry in both maps, which also lowers the count the caller checks.
      if (img.empty()) continue;
      out[name] = DecodeMat(reader, img);
      expected[name] = ReadText(f.path().parent_path() / (f.path().stem().string() + ".txt"));
    }
  }
  return out;
}

TEST(QRDecoder, SharedPhotosDecodeAsZXingDecodesThemAndTheInvertedTrialAddsTheInvertedOne) {
  const fs::path root = fs::path(ARSTAGE_FIXTURES_DIR) / "qr-images";
  if (!fs::exists(root)) GTEST_SKIP() << "shared fixtures not found at " << root;
  // This platform's ZXing finds no code in these three.
  const std::set<std::string> unreadable = {"qrcode-2/qr-inv-1", "qrcode-3/23", "qrcode-4/05"};
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "with the inverted trial (the scanner's reader)" : "ZXing alone");
    std::map<std::string, std::string> expected;
    // The temporary shared_ptr lives to the end of this full expression, so the reference stays
    // valid for the whole of ReadPhotos.
    auto results = ReadPhotos(*Reader(true, inverted), root, expected);
    EXPECT_EQ(results.size(), 30u);
    int decoded = 0;
    for (const auto& [name, r] : results) {
      // Finding no code is a normal outcome, not an error: the text must be empty for the
      // unreadable photos too.
      EXPECT_TRUE(r.error.empty()) << name << ": " << r.error;
      // Light modules on a dark ground are what the inverted trial is for.
      const bool readable = !unreadable.count(name) || (inverted && name == "qrcode-2/qr-inv-1");
      // The unreadable photos are checked as well, so a decoder that starts to read one fails here
      // until the set is updated.
      if (!readable) {
        EXPECT_FALSE(r.found) << name << " gave " << r.text;
        continue;
      }
      EXPECT_TRUE(r.found) << name;
      EXPECT_EQ(r.text, expected[name]) << name;
      if (r.found && r.text == expected[name]) ++decoded;
    }
    // 30 photos less the 3 unreadable ones is 27; the inverted trial wins back qr-inv-1, which
    // makes 28.
    EXPECT_EQ(decoded, inverted ? 28 : 27);
  }
}

TEST(QRDecoder, WrittenCodesReadInEitherRowOrderTurnedAndInverted) {
  const std::string text = "https://cms.example/qr/?id=MrnIGReezYhuVtpDCUkzsQ==";
  cv::Mat code = qrtest::CodePicture(text, 4);
  auto reader = Reader();
  EXPECT_EQ(DecodeMat(*reader, code).text, text);

  // The engine's texture order: rows from the bottom.
  cv::Mat flipped;
  // Flip code 0 reverses the order of the rows. With BottomUp the pixels again describe the
  // upright picture.
  cv::flip(code, flipped, 0);
  auto px = qrtest::ToPixels(flipped);
  QRDecodeResult r = reader->Decode(px, code.cols, code.rows, RowOrder::BottomUp);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.text, text);

  cv::Mat turned;
  cv::rotate(code, turned, cv::ROTATE_90_CLOCKWISE);
  EXPECT_EQ(DecodeMat(*reader, turned).text, text);

  // Light modules on a dark ground: found only with the inverted trial.
  cv::Mat inverted = cv::Scalar::all(255) - code;
  EXPECT_EQ(DecodeMat(*reader, inverted).text, text);
  // Rotation stays on in this second reader, so the inverted trial is the one option that differs.
  EXPECT_FALSE(DecodeMat(*Reader(true, false), inverted).found);
}

TEST(QRDecoder, BlocksWithoutACodeAndBadSizesGiveNothing) {
  auto reader = Reader();
  cv::Mat clutter = vision::MakeBackground(11, 200, 200);
  QRDecodeResult r = DecodeMat(*reader, clutter);
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(r.error.empty());
  cv::Mat flat(200, 200, CV_8UC3, cv::Scalar::all(0));
  EXPECT_FALSE(DecodeMat(*reader, flat).found);
  // 10 pixels can't fill 200 x 200 = 40000. Unlike a picture without a code, this must be reported
  // through the error text.
  std::vector<Color32> few(10);
  r = reader->Decode(few, 200, 200, RowOrder::BottomUp);
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(reader->Decode(few, 0, 0, RowOrder::TopDown).found);
}

TEST(CameraBlock, SameSizeIsAnExactCropStretchedSizesScaleAndRowsRunFromTheBottom) {
  // A picture whose pixel (x, y) from the top encodes its place.
  const int w = 640, h = 480;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      // The casts keep the low 8 bits, so places past 255 wrap: x = 419 is stored as 163 and y =
      // 339 as 83. The expected values below go through the same cast.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
      // An alpha of 7 shows that the sampler writes 255 itself and doesn't copy the input's alpha.
      p[3] = 7;
    }
  CameraBlockSpec spec;  // 200 x 200 from (220, 140) of 640 x 480
  std::vector<uint8_t> out;
  ASSERT_TRUE(SampleCameraBlock(rgba.data(), w, h, w * 4, PixelLayout::RGBA, spec, out));
  ASSERT_EQ(out.size(), 200u * 200u * 4u);
  // Output row 0 is the bottom row of the block: picture row 479 - 140 = 339 from the top.
  EXPECT_EQ(out[0], 220);
  EXPECT_EQ(out[1], static_cast<uint8_t>(339));
  EXPECT_EQ(out[3], 255);
  // Output row 199 is picture row 339 - 199 = 140, and column 199 is 220 + 199 = 419.
  const size_t last = (199u * 200u + 199u) * 4u;  // top-right pixel of the block
  EXPECT_EQ(out[last + 0], static_cast<uint8_t>(419));
  EXPECT_EQ(out[last + 1], static_cast<uint8_t>(140));

  // BGR input gives the same RGBA.
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
    bgr[j] = rgba[i + 2];
    bgr[j + 1] = rgba[i + 1];
    bgr[j + 2] = rgba[i];
  }
  std::vector<uint8_t> out2;
  ASSERT_TRUE(SampleCameraBlock(bgr.data(), w, h, w * 3, PixelLayout::BGR, spec, out2));
  EXPECT_EQ(out, out2);

  // A 1280 x 960 picture of 2 x 2 pixel cells reads like the 640 x 480 one.
  std::vector<uint8_t> big(static_cast<size_t>(w) * h * 16);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < 2 * w; ++x)
      std::memcpy(&big[(static_cast<size_t>(y) * 2 * w + x) * 4], &rgba[(static_cast<size_t>(y / 2) * w + x / 2) * 4],
                  4);
  std::vector<uint8_t> out3;
  ASSERT_TRUE(SampleCameraBlock(big.data(), 2 * w, 2 * h, 2 * w * 4, PixelLayout::RGBA, spec, out3));
  // Red and green hold x and y, so they show a shift in place. Both wrap from 255 to 0 inside the
  // picture; an equal blend over that edge would be off by about 128, far beyond the 1 allowed.
  int off = 0;
  for (size_t i = 0; i < out.size(); i += 4)
    for (int c = 0; c < 2; ++c) off = std::max(off, std::abs(int(out[i + c]) - int(out3[i + c])));
  EXPECT_LE(off, 1);

  EXPECT_FALSE(SampleCameraBlock(nullptr, w, h, w * 4, PixelLayout::RGBA, spec, out));
  // A stride of 10 bytes is shorter than one row, which takes 640 * 4 = 2560.
  EXPECT_FALSE(SampleCameraBlock(rgba.data(), w, h, 10, PixelLayout::RGBA, spec, out));
  spec.width = 0;
  EXPECT_FALSE(SampleCameraBlock(rgba.data(), w, h, w * 4, PixelLayout::RGBA, spec, out));
}

TEST(CameraBlock, TheVisionTrackerReadsTheBlockAsTheSamplerDoes) {
  for (cv::Size size : {cv::Size(640, 480), cv::Size(1280, 960), cv::Size(1280, 720), cv::Size(320, 240)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cv::Mat bgr = vision::MakeBackground(21, size.width, size.height);
    // A new tracker for each size, so no earlier frame can be the one that is read.
    VisionTracker tracker;
    tracker.ProcessFrame(bgr.data, bgr.cols, bgr.rows, bgr.step);
    std::vector<uint8_t> fromTracker, fromSampler;
    ASSERT_TRUE(tracker.ReadCameraBlock(CameraBlockSpec{}, fromTracker));
    ASSERT_TRUE(
        SampleCameraBlock(bgr.data, bgr.cols, bgr.rows, bgr.step, PixelLayout::BGR, CameraBlockSpec{}, fromSampler));
    // Must stop the test on a mismatch, since the loop below indexes both buffers by the first
    // one's size.
    ASSERT_EQ(fromTracker.size(), fromSampler.size());
    int off = 0;
    for (size_t i = 0; i < fromTracker.size(); ++i)
      off = std::max(off, std::abs(int(fromTracker[i]) - int(fromSampler[i])));
    // At 640 x 480 the block is an exact crop and must match byte for byte; the other sizes may
    // differ by one level.
    EXPECT_LE(off, size == cv::Size(640, 480) ? 0 : 1);
  }
  // Only the block's pixels are needed; a window that lacks some is refused.
  cv::Mat bgr = vision::MakeBackground(22, 640, 480);
  PixelRect need = CameraBlockSource(640, 480, CameraBlockSpec{});
  EXPECT_EQ(need.x, 220);
  EXPECT_EQ(need.y, 140);
  EXPECT_EQ(need.width, 200);
  EXPECT_EQ(need.height, 200);
  // One column short: it covers x = 220 to 418, while the block also needs 419.
  PixelRect smaller = need;
  smaller.width -= 1;
  std::vector<uint8_t> out;
  // The pointer is at the window's first pixel, yet the width, height and stride are still those
  // of the whole picture. The last argument says which part of the picture the pointer covers.
  EXPECT_FALSE(SampleCameraBlock(bgr.ptr(need.y) + need.x * 3, 640, 480, bgr.step, PixelLayout::BGR, CameraBlockSpec{},
                                 out, &smaller));
  EXPECT_TRUE(SampleCameraBlock(bgr.ptr(need.y) + need.x * 3, 640, 480, bgr.step, PixelLayout::BGR, CameraBlockSpec{},
                                out, &need));
}
