// arstage-track as other programs call it: a folder of frames, --sync, --out,
// one JSON line per frame with the corners in the documented order.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "TestSets.h"
#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"

namespace arstage {
namespace {

using namespace testsets;

TEST(TrackTool, FolderOfStillFramesInSyncMode) {
  auto dir = TempDir("track-tool");
  auto set = MakeSetWithTool(dir, {"poster_a", "poster_b"}, 700);
  ASSERT_FALSE(set.empty());
  auto frames = dir / "frames";
  std::filesystem::create_directories(frames);
  cv::Mat pa = vision::ReadPicture((dir / "poster_a.png").string());
  cv::Mat pb = vision::ReadPicture((dir / "poster_b.png").string());
  cv::resize(pa, pa, cv::Size(480, 360));
  cv::resize(pb, pb, cv::Size(480, 360));
  // Frame 0: poster_b, upright, scaled by 0.75 and shifted; frame 1: nothing;
  // frame 2: poster_a rotated a quarter turn.
  cv::Matx33d h0(0.75, 0, 100, 0, 0.75, 80, 0, 0, 1);
  cv::Matx33d h2(0, -0.8, 460, 0.8, 0, 40, 0, 0, 1);
  vision::WritePicture((frames / "f00.png").string(),
                       vision::RenderView(vision::MakeBackground(1), {pb}, {{0, h0}}, {}, 1));
  vision::WritePicture((frames / "f01.png").string(), vision::MakeBackground(2));
  vision::WritePicture((frames / "f02.png").string(),
                       vision::RenderView(vision::MakeBackground(3), {pa}, {{0, h2}}, {}, 3));
  auto out = dir / "out.jsonl";
  ASSERT_EQ(
      RunCommand(Join({TrackTool(), "--set", set.string(), "--source", frames.string(), "--sync --out", out.string()})),
      0);
  std::ifstream in(out);
  std::vector<nlohmann::json> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["frame"], i);
    EXPECT_TRUE(lines[i]["ms"].is_number());
  }
  ASSERT_EQ(lines[0]["detections"].size(), 1u);
  EXPECT_EQ(lines[1]["detections"].size(), 0u);
  ASSERT_EQ(lines[2]["detections"].size(), 1u);
  auto check = [](const nlohmann::json& d, const std::string& name, const cv::Matx33d& h) {
    EXPECT_EQ(d["name"], name);
    auto truth = vision::ProjectCorners(h, 480, 360);  // TL, TR, BR, BL of the reference
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(d["corners"][k][0].get<double>(), truth[k].x, 2.0) << name << " corner " << k;
      EXPECT_NEAR(d["corners"][k][1].get<double>(), truth[k].y, 2.0) << name << " corner " << k;
    }
    EXPECT_EQ(d["position"].size(), 3u);
    EXPECT_GT(d["position"][2].get<double>(), 0) << "in front of the camera";
    ASSERT_EQ(d["orientation"].size(), 4u);
  };
  check(lines[0]["detections"][0], "poster_b", h0);
  check(lines[2]["detections"][0], "poster_a", h2);
  // A bad set file: exit 1.
  std::ofstream(dir / "bad.arset") << "nonsense";
  EXPECT_EQ(RunCommand(Join({TrackTool(), "--set", (dir / "bad.arset").string(), "--source", frames.string()})), 1);
  std::filesystem::remove_all(dir);
}

// A video file is decoded on the capture thread; every one of its frames still
// gets its line, in order.
TEST(TrackTool, VideoFileFrameByFrame) {
  auto dir = TempDir("track-video");
  auto set = MakeSetWithTool(dir, {"poster_v"}, 900);
  ASSERT_FALSE(set.empty());
  cv::Mat poster = vision::ReadPicture((dir / "poster_v.png").string());
  cv::resize(poster, poster, cv::Size(480, 360));
  const auto video = dir / "walk.avi";
  constexpr int kFrames = 12;
  // Motion JPEG in AVI, by the ffmpeg tool from one PNG a frame.
  const auto pictures = dir / "walk";
  std::filesystem::create_directories(pictures);
  for (int i = 0; i < kFrames; ++i) {
    // The poster slides right by 4 pixels a frame.
    cv::Matx33d h(0.7, 0, 60 + 4.0 * i, 0, 0.7, 70, 0, 0, 1);
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", i);
    ASSERT_TRUE(vision::WritePicture((pictures / name).string(), vision::RenderView(vision::MakeBackground(5), {poster},
                                                                                    {{0, h}}, {}, uint64_t(i))));
  }
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -hide_banner -v error -y -framerate 30 -i '" +
                       (pictures / "%02d.png").string() + "' -c:v mjpeg -q:v 3 '" + video.string() + "'"),
            0);
  auto out = dir / "out.jsonl";
  ASSERT_EQ(
      RunCommand(Join({TrackTool(), "--set", set.string(), "--source", video.string(), "--sync --out", out.string()})),
      0);
  std::ifstream in(out);
  int frame = 0;
  for (std::string l; std::getline(in, l); ++frame) {
    auto j = nlohmann::json::parse(l);
    EXPECT_EQ(j["frame"], frame);
    ASSERT_EQ(j["detections"].size(), 1u) << "frame " << frame;
    EXPECT_NEAR(j["detections"][0]["corners"][0][0].get<double>(), 60 + 4.0 * frame, 2.0) << "frame " << frame;
  }
  EXPECT_EQ(frame, kFrames);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace arstage
