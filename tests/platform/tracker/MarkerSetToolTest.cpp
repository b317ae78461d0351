// arstage-markerset as other programs call it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tracker/MarkerSet.h"
#include "platform/tracker/TestSets.h"
#include "platform/vision/Features.h"
#include "platform/vision/PictureCodec.h"

namespace arstage {
namespace {

using testsets::Join;
using testsets::MarkersetTool;
using testsets::ReadFile;
using testsets::RunCommand;
using testsets::TempDir;

// Runs the marker set compiler as a separate process through the shell and judges it by its exit
// status and the files it leaves. One test compiles pictures given as arguments and then through a
// JSON manifest, reading each result back with ReadMarkerSet; the other feeds it bad input. Each
// test works in its own temporary folder, whose name includes the process id, and removes it at
// the end.
TEST(MarkerSetTool, ImagesAndManifest) {
  auto dir = TempDir("markerset-tool");
  vision::WritePicture((dir / "cover.png").string(), vision::MakeReferencePicture(1));
  vision::WritePicture((dir / "back page.jpg").string(), vision::MakeReferencePicture(2, 600, 800));
  auto set = dir / "out.arset";
  // Join adds no quoting and RunCommand hands the line to a shell, so the path with a space needs
  // its own quotes or it would arrive as two arguments. The same splitting lets "--width-mm 210"
  // be passed as one part.
  ASSERT_EQ(RunCommand(Join({MarkersetTool(), "--out", set.string(), "--width-mm 210", (dir / "cover.png").string(),
                             "'" + (dir / "back page.jpg").string() + "'"})),
            0);
  std::string error;
  auto r = ReadMarkerSet(ReadFile(set), &error);
  ASSERT_TRUE(r) << error;
  ASSERT_EQ(r->images.size(), 2u);
  EXPECT_EQ(r->images[0].name, "cover");
  EXPECT_EQ(r->images[1].name, "back page");
  EXPECT_EQ(r->images[0].widthMm, 210);
  EXPECT_EQ(r->version, kMarkerSetVersion);
  const auto bytes = ReadFile(set);
  // The limit is on the whole file, 80000 bytes for two images, so one image may exceed 40000 if
  // the other makes up for it.
  EXPECT_LE(bytes.size(), 2u * 40000) << "at most 40 KB per image";
  for (const MarkerImage& m : r->images) {
    EXPECT_EQ(m.encoding, MarkerImageEncoding::Jpeg) << m.name << ": PNG and JPEG inputs alike";
    EXPECT_GT(m.keypoints.size(), 100u) << m.name;
    EXPECT_LT(m.IndexedCount(), m.keypoints.size()) << m.name << ": the steadiest indexed, the rest for matching";
    EXPECT_EQ(vision::DecodeMarkerImageGray(m).cols, m.imageWidth) << m.name;
  }
  // The 800 pixel side comes down to 480; taking the larger side keeps the check independent of
  // orientation.
  EXPECT_EQ(std::max(r->images[1].imageWidth, r->images[1].imageHeight), 480) << "working size";

  // The stream is a temporary, so the manifest is flushed and closed before the tool starts.
  std::ofstream(dir / "m.json") << R"([{"name": "ref_a", "image": "cover.png", "width_mm": 55},
                                       {"name": "ref_b", "image": "back page.jpg"}])";
  ASSERT_EQ(RunCommand(Join({MarkersetTool(), "--out", set.string(), "--manifest", (dir / "m.json").string()})), 0);
  r = ReadMarkerSet(ReadFile(set), &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->images[0].name, "ref_a");
  EXPECT_EQ(r->images[0].widthMm, 55);
  EXPECT_EQ(r->images[1].widthMm, 100) << "default width";
  std::filesystem::remove_all(dir);
}

TEST(MarkerSetTool, FailuresExitOneAndLeaveNoFile) {
  auto dir = TempDir("markerset-tool-bad");
  vision::WritePicture((dir / "a.png").string(), vision::MakeReferencePicture(3));
  // Same file name in another folder: names come from the file name without folder or extension,
  // so both pictures would be called "a".
  std::filesystem::create_directories(dir / "sub");
  vision::WritePicture((dir / "sub" / "a.png").string(), vision::MakeReferencePicture(4));
  std::ofstream(dir / "broken.png") << "not a picture";
  // A valid picture that decodes, unlike broken.png, but offers no keypoints.
  vision::WritePicture((dir / "flat.png").string(), cv::Mat(300, 300, CV_8UC3, cv::Scalar(128, 128, 128)));
  std::ofstream(dir / "dup.json") << R"([{"name": "x", "image": "a.png"}, {"name": "x", "image": "sub/a.png"}])";
  auto out = (dir / "out.arset").string();
  const std::vector<std::string> bad = {
      Join({"--out", out, (dir / "a.png").string(), (dir / "sub" / "a.png").string()}),  // duplicate name
      Join({"--out", out, (dir / "broken.png").string()}),                               // unreadable
      Join({"--out", out, (dir / "missing.png").string()}),                              // missing
      Join({"--out", out, (dir / "flat.png").string()}),                                 // no texture
      Join({"--out", out, "--manifest", (dir / "dup.json").string()}),                   // duplicate name
      Join({"--out", out, "--manifest", (dir / "nothing.json").string()}),               // no manifest
  };
  for (const std::string& args : bad) {
    // Exactly 1 is required: a tool the shell cannot find gives 127, which must not pass as a
    // refusal.
    EXPECT_EQ(RunCommand(Join({MarkersetTool(), args})), 1) << args;
    // All cases share one output path, so a file left by one case would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(out)) << args;
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp")) << args;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace arstage
