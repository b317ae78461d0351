/*
 * Checks that the image loader turns PNG and JPEG data into RGBA pixels, refuses pictures past its
 * size guard and reports unreadable input as errors. The suite makes its two pictures once with
 * ffmpeg, and a test is skipped when that did not work, even where it builds its input in memory.
 * Tests share the folder and may add files to it, but they leave the two pictures unchanged.
 */
#include <gtest/gtest.h>

#include "MediaFiles.h"
#include "engine/Debug.h"
#include "engine/services/ImageLoader.h"

using namespace arstage;
using arstage::testing::MediaFolder;

namespace {

class ImageLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!arstage::testing::HaveFfmpeg()) return;
    folder_ = new MediaFolder("image");
    // Left half red, right half blue: checks both decoding and the row/column order.
    const std::string src = "-f lavfi -i \"color=c=red:s=20x10,drawbox=x=10:y=0:w=10:h=10:c=blue:t=fill\" -frames:v 1";
    // If either picture fails, made_ stays false, and SetUp skips the tests instead of letting
    // them run on half the set.
    made_ = folder_->Make("pic.png", src) && folder_->Make("pic.jpg", src + " -q:v 2");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "ffmpeg is not installed or could not make the test pictures";
  }
  static MediaFolder* folder_;
  static bool made_;
};
MediaFolder* ImageLoaderTest::folder_ = nullptr;
bool ImageLoaderTest::made_ = false;

TEST_F(ImageLoaderTest, DecodesPngAndJpegToRgba) {
  for (const char* name : {"pic.png", "pic.jpg"}) {
    SCOPED_TRACE(name);
    ImageLoadResult r = LoadImageFile(folder_->File(name));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.image.width, 20);
    ASSERT_EQ(r.image.height, 10);
    ASSERT_EQ(r.image.rgba.size(), 20u * 10 * 4);
    // Row by row, four bytes a pixel: px(17, 5) starts at (5 * 20 + 17) * 4 = 468.
    auto px = [&](int x, int y) { return &r.image.rgba[(static_cast<size_t>(y) * 20 + x) * 4]; };
    const uint8_t* left = px(2, 5);
    const uint8_t* right = px(17, 5);
    // Bounds instead of exact values, since JPEG is lossy; x = 2 and x = 17 keep clear of the
    // colour edge at x = 10.
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_EQ(left[3], 255);
  }
}

// A PNG signature and an IHDR chunk claiming the given size; no pixel data.
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG integers are big-endian, so the top byte goes first: 16385 (0x4001) becomes 00 00 40 01.
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  for (uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);  // 8-bit RGBA
  for (int i = 0; i < 4; ++i) b.push_back(0);        // CRC (not checked for the size)
  return b;
}

TEST_F(ImageLoaderTest, RefusesPicturesPastTheSizeGuard) {
  Debug::Clear();
  ImageLoadResult r = LoadImageBytes(PngHeader(16385, 2));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("16385x2"), std::string::npos) << r.error;
  r = LoadImageBytes(PngHeader(3, 40000));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(Debug::Contains("Image load failed", LogLevel::Error));
  int w = 0, h = 0;
  // The size can still be read from a header that the loader refuses.
  EXPECT_TRUE(ReadImageSize(PngHeader(16385, 2), &w, &h));
  EXPECT_EQ(w, 16385);

  ImageLoadOptions small;
  small.maxSide = 16;
  r = LoadImageFile(folder_->File("pic.png"), small);
  EXPECT_FALSE(r.ok) << "20 px is past a 16 px guard";
}

TEST_F(ImageLoaderTest, UnreadableInputIsAnError) {
  folder_->Write("junk.png", std::string(500, 'x'));
  auto png = folder_->Read("pic.png");
  png.resize(png.size() / 2);
  folder_->Write("cut.png", png);
  // File("") gives the folder itself, a path that exists but is no file.
  for (const std::string& path :
       {folder_->File("junk.png"), folder_->File("cut.png"), folder_->File("missing.png"), folder_->File("")}) {
    SCOPED_TRACE(path);
    ImageLoadResult r = LoadImageFile(path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.image.Empty());
  }
  EXPECT_FALSE(LoadImageBytes({}).ok);
}

}  // namespace
