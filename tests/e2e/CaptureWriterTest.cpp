// captures.jsonl as other programs read it: one line per PNG, in the order written, with
// the fields and nulls of the player's command-line contract.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/CaptureWriter.h"
#include "refserver/TestServer.h"

using namespace arstage;
namespace fs = std::filesystem;

TEST(CaptureWriter, LinesCarryEveryFieldWithNullsWhereNothingIsKnown) {
  CaptureRecord r;
  r.frame = 123;
  r.cameraFrame = 57;
  r.scene = "05.marker.camera";
  r.reason = "every";
  r.shown = {{std::string("m_video"), "C_VIDEO", false}, {std::nullopt, "C_QR", true}};
  // The whole string is compared, so key order and the lack of spaces are checked along with the
  // values. A marker of nullopt comes out as null.
  EXPECT_EQ(CaptureWriter::Line("000123.png", r),
            R"({"file":"000123.png","frame":123,"camera_frame":57,"scene":"05.marker.camera","reason":"every",)"
            R"("shown":[{"marker":"m_video","content":"C_VIDEO","full_screen":false},)"
            R"({"marker":null,"content":"C_QR","full_screen":true}]})");
  // A camera frame of -1 is written as null, while an empty shown list stays an empty array.
  r.cameraFrame = -1;
  r.shown.clear();
  auto j = nlohmann::json::parse(CaptureWriter::Line("000123.png", r));
  EXPECT_TRUE(j["camera_frame"].is_null());
  EXPECT_TRUE(j["shown"].is_array() && j["shown"].empty());
}

TEST(CaptureWriter, EachPictureIsWholeOnDiskBeforeItsLineAndOneFrameGivesOnePicture) {
  auto dir = arstage::testing::TempDir("captures");
  CaptureWriter w;
  std::string error;
  ASSERT_TRUE(w.Open((dir / "out").string(), &error)) << error;
  std::vector<uint8_t> rgba(8 * 4 * 4, 0);
  rgba[0] = 255;  // the top-left pixel red: the first row is the top
  CaptureRecord r;
  r.scene = "05.marker.camera";
  // Three writes give two pictures: the second write for frame 7 succeeds but adds neither file
  // nor line, so the first reason, scene, stands. 1234567 is longer than the six padded digits and
  // must not be cut.
  for (auto [frame, reason] : {std::pair{7L, "scene"}, {7L, "every"}, {1234567L, "shown"}}) {
    r.frame = frame;
    r.reason = reason;
    ASSERT_TRUE(w.Write(rgba.data(), 8, 4, r, &error)) << error;
  }
  EXPECT_EQ(w.Count(), 2);
  // The writer is still alive here, so both lines must have reached the file by the end of Write,
  // without waiting for a destructor.
  std::ifstream in(dir / "out" / "captures.jsonl");
  std::string a, b, c;
  ASSERT_TRUE(std::getline(in, a) && std::getline(in, b));
  EXPECT_FALSE(std::getline(in, c));
  EXPECT_EQ(nlohmann::json::parse(a)["file"], "000007.png");
  EXPECT_EQ(nlohmann::json::parse(a)["reason"], "scene");
  EXPECT_EQ(nlohmann::json::parse(b)["file"], "1234567.png");
  int w8 = 0, h4 = 0, n = 0;
  unsigned char* px = stbi_load((dir / "out" / "000007.png").string().c_str(), &w8, &h4, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w8, 8);
  EXPECT_EQ(h4, 4);
  // Had the rows been stored bottom first, the red pixel would sit in the last row and this byte
  // would be 0.
  EXPECT_EQ(px[0], 255);
  stbi_image_free(px);
  EXPECT_FALSE(fs::exists(dir / "out" / "000007.png.part"));
}

TEST(CaptureWriter, AFolderThatCannotBeMadeIsAClearError) {
  auto dir = arstage::testing::TempDir("captures-bad");
  // A plain file in the middle of the path makes creating the folder fail whatever the user's
  // permissions are.
  arstage::testing::WriteFile(dir / "file", "x");
  CaptureWriter w;
  std::string error;
  EXPECT_FALSE(w.Open((dir / "file" / "sub").string(), &error));
  EXPECT_NE(error.find("cannot be made"), std::string::npos) << error;
}
