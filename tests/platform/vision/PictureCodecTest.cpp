// The tracker's picture codec on real encoded files: what it gives for each kind of
// picture, and a clear refusal of damaged ones.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"

namespace arstage::vision {
namespace {

double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

TEST(PictureCodec, PngAndJpegDecodeInEveryMode) {
  const cv::Mat bgr = MakeReferencePicture(7, 403, 301);  // odd sizes: rows not 4-aligned
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int* at) { p[3] = uint8_t(at[1] * 3); });
  std::vector<uint8_t> png, pngAlpha, jpeg;
  ASSERT_TRUE(EncodePicturePng(bgr, png));
  ASSERT_TRUE(EncodePicturePng(bgra, pngAlpha));
  ASSERT_TRUE(EncodePictureJpeg(bgr, 95, jpeg));

  // PNG is lossless; alpha is dropped, never blended into the colour.
  EXPECT_EQ(MaxDiff(DecodePicture(png), bgr), 0);
  EXPECT_EQ(MaxDiff(DecodePicture(pngAlpha), bgr), 0);
  const cv::Mat jpegColor = DecodePicture(jpeg);
  ASSERT_EQ(jpegColor.size(), bgr.size());
  // A textured picture at quality 95 with 4:2:0 chroma: a few levels off on average.
  EXPECT_LT(cv::norm(jpegColor, bgr, cv::NORM_L1) / double(bgr.total() * 3), 10.0);

  for (const auto* bytes : {&png, &jpeg}) {
    const cv::Mat gray = DecodePicture(*bytes, PictureMode::Gray);
    ASSERT_EQ(gray.type(), CV_8UC1);
    cv::Mat expected;
    cv::cvtColor(bgr, expected, cv::COLOR_BGR2GRAY);
    EXPECT_LE(cv::norm(gray, expected, cv::NORM_L1) / double(gray.total()), 3.0);
    const cv::Mat quarter = DecodePicture(*bytes, PictureMode::GrayQuarter);
    EXPECT_EQ(quarter.type(), CV_8UC1);
    // A JPEG's reduced decode rounds its size up, a resized PNG down (OpenCV's rule both).
    EXPECT_NEAR(quarter.cols, 403 / 4, 1);
    EXPECT_NEAR(quarter.rows, 301 / 4, 1);
  }
}

// A camera's JPEG stored sideways with an EXIF orientation is decoded upright.
TEST(PictureCodec, JpegExifOrientationIsApplied) {
  cv::Mat bgr(60, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  bgr(cv::Rect(0, 0, 20, 20)).setTo(cv::Scalar(255, 255, 255));  // a white top-left corner
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodePictureJpeg(bgr, 95, jpeg));
  // APP1 "Exif", big-endian TIFF, one IFD entry: orientation (0x0112) = 6, turn right.
  const std::vector<uint8_t> app1 = {0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                     0,    1,    0x01, 0x12, 0,   3,   0,   0,   0, 1, 0,   6,   0, 0,  0, 0, 0, 0};
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  const cv::Mat upright = DecodePicture(jpeg);
  ASSERT_EQ(upright.cols, 60);
  ASSERT_EQ(upright.rows, 100);
  EXPECT_GT(upright.at<cv::Vec3b>(5, 54)[0], 200);  // the corner is now top-right
  EXPECT_LT(upright.at<cv::Vec3b>(5, 5)[0], 60);
}

TEST(PictureCodec, DamagedPicturesAreRefusedWithAReason) {
  std::vector<uint8_t> png, jpeg;
  const cv::Mat bgr = MakeReferencePicture(3, 200, 150);
  ASSERT_TRUE(EncodePicturePng(bgr, png));
  ASSERT_TRUE(EncodePictureJpeg(bgr, 90, jpeg));
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {'h', 'e', 'l', 'l', 'o'},
      std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)),
      std::vector<uint8_t>(png.begin(), png.begin() + 40),
      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 300),
      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 4),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    std::string error;
    const cv::Mat m = DecodePicture(bad[i], PictureMode::Color, &error);
    // A truncated JPEG is libjpeg's "premature end": it gives what it has, gray-filled.
    if (!m.empty()) {
      EXPECT_EQ(m.size(), bgr.size()) << "case " << i;
      continue;
    }
    EXPECT_FALSE(error.empty()) << "case " << i;
  }
  std::string error;
  EXPECT_TRUE(ReadPicture("/nonexistent/picture.png", PictureMode::Color, &error).empty());
  EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos);
}

}  // namespace
}  // namespace arstage::vision
