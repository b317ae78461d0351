// End to end with the vision tracker and nothing controllable: the camera already sees a
// marker (or a QR code) when scanning starts, as when a user points the phone at a poster
// and then opens the camera screen. The arstage program runs as a user runs it, on a
// folder of camera pictures played at a camera's rate, against the reference server on
// the demo content over loopback. What it shows must come as soon as the session is
// ready ("Initialized"), on the marker: on a first launch, back from the settings, after
// switching to a camera that sees the marker from its first picture; and a QR code in view
// is taken as soon as the session is ready.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "CameraRun.h"

using namespace arstage::testing::camera;

namespace {

constexpr int kFps = 30;          // the camera's rate
// Pictures from "Initialized" to the content on screen. The camera keeps its rate while
// recognition runs on another thread, so on a loaded machine a recognition spans several
// pictures (14 seen beside a CPU hog). A marker the session misses until it is seen again
// costs far more: the 1.5-second pause before a marker is taken again is 45 pictures.
constexpr int kWithin = 30;
constexpr int kVisible = 720;     // pictures of the clip, the marker in view in every one
constexpr int kSettle = 20;       // pictures for the placement to settle on the tracked pose
// Player frames to watch the content for: at most one camera picture a frame, and a
// picture every other frame at the full frame rate, however loaded the machine is.
constexpr int kWatch = 240;

struct Capture {
  std::string file, scene, reason, line;
  long frame = 0;
  int camera = -1;  // the camera picture's index in its source, -1 for none
  std::vector<nlohmann::json> shown;
  const nlohmann::json* Shows(const std::string& content) const {
    for (const auto& s : shown)
      if (s["content"] == content) return &s;
    return nullptr;
  }
};

std::vector<Capture> ReadCaptures(const fs::path& dir) {
  std::vector<Capture> out;
  std::ifstream in(dir / "captures.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    Capture c;
    c.line = line;
    c.file = j["file"];
    c.scene = j["scene"];
    c.reason = j["reason"];
    c.frame = j["frame"];
    c.camera = j["camera_frame"].is_null() ? -1 : j["camera_frame"].get<int>();
    for (const auto& s : j["shown"]) c.shown.push_back(s);
    out.push_back(std::move(c));
  }
  return out;
}

// The camera picture at each "[script] seen at ..." line of the player's log, in order.
std::vector<int> SeenAtPictures(const fs::path& log) {
  std::vector<int> out;
  std::ifstream in(log);
  std::string line;
  const std::regex seen(R"(\[script\] seen at frame \d+, camera picture (\d+))");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, seen)) out.push_back(std::stoi(m[1]));
  return out;
}

// A fresh device from its first launch to the marker screen on the tracker's camera, until
// the session is ready.
std::vector<nlohmann::json> FirstLaunchToScanning() {
  return {{{"tap", "DevelopmentButton"}, {"optional", true}, {"timeout", 2}},
          {{"expect_log", "Enabling data collection."}, {"timeout", 15}},
          {{"expect_scene", "04.tutorial"}, {"timeout", 15}},
          {{"goto", "05.marker.camera"}, {"push", false}, {"camera", "tracker"}},
          {{"expect_scene", "05.marker.camera"}, {"timeout", 15}},
          {{"expect_log", "Initialized"}, {"timeout", 60}}};
}

class MarkerInView : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ARSTAGE_MARKER_SESSION
    GTEST_SKIP() << "this build has no marker session yet";
#endif
    content_ = ARSTAGE_DEMO_CONTENT;
    ASSERT_TRUE(fs::exists(content_ / "manifest.json")) << "the build makes the demo content";
    dir_ = arstage::testing::TempDir("in-view-e2e");
    arstage::refserver::ServerOptions options;
    options.ContentDir = content_;
    options.Tls = false;
    options.CertDir = dir_ / "certs";
    server_ = std::make_unique<arstage::refserver::ContentServer>(options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override {
    if (server_) server_->Stop();
    // The pictures are kept for a look when something failed.
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // A clip of `image` in view (held, tilting and turning a little) from its first picture.
  void MakeClip(const std::string& name, const fs::path& image) {
    ASSERT_EQ(Shell(std::string("'") + ARSTAGE_DEMO_MEDIA + "' clip --frames-dir '" + (dir_ / name).string() +
                    "' --truth '" + (dir_ / (name + ".jsonl")).string() + "' --lead 0 --first-in-view --gap 0" +
                    " --visible " + std::to_string(kVisible) + " '" + image.string() + "' 2>/dev/null"),
              0);
    truth_ = ReadTruth(dir_ / (name + ".jsonl"));
    ASSERT_EQ(truth_.count(0), 1u) << "in view in the first picture";
  }

  // A folder of `pictures` camera pictures of the QR item's printed code, held in the middle
  // of the view over a plain wall, small enough for the scanner's block.
  void MakeQrClip(const std::string& name, int pictures) {
    Picture code;
    ASSERT_TRUE(code.Load(content_ / "qr/Q_VIDEO.png"));
    constexpr int kW = 640, kH = 480;
    const int side = code.w * 2 / 3;
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3, 205);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        for (int k = 0; k < 3; ++k)
          rgb[(size_t(y + (kH - side) / 2) * kW + x + (kW - side) / 2) * 3 + k] =
              code.rgb[(size_t(y * code.h / side) * code.w + x * code.w / side) * 3 + k];
    fs::create_directories(dir_ / name);
    const fs::path first = dir_ / name / "000000.png";
    ASSERT_NE(stbi_write_png(first.string().c_str(), kW, kH, 3, rgb.data(), kW * 3), 0);
    for (int i = 1; i < pictures; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "%06d.png", i);
      fs::copy_file(first, dir_ / name / file);
    }
  }

  // Runs the player on `cameras` with the script; captures every second frame.
  void Play(const std::vector<std::string>& cameras, std::vector<nlohmann::json> steps,
            const std::string& cms = "") {
    WriteSettings(dir_ / "settings.json", server_->BaseUrl(), cms);
    std::ofstream(dir_ / "script.json") << nlohmann::json(steps).dump(1);
    std::string cmd = "cd '" + dir_.string() + "' && env SDL_AUDIODRIVER=dummy ARSTAGE_SETTINGS=settings.json '" +
                      ARSTAGE_PLAYER + "' --headless --camera-fps " + std::to_string(kFps);
    for (const std::string& c : cameras) cmd += " --camera '" + c + "'";
    cmd += " --capture-dir captures --capture-every 2 --data-dir device/data --cache-dir device/cache"
           " --script script.json >player.log 2>player.err";
    ASSERT_EQ(Shell(cmd), 0) << arstage::testing::ReadFile(dir_ / "player.err");
    EXPECT_EQ(arstage::testing::ReadFile(dir_ / "player.err"), "script passed\n");
    captures_ = ReadCaptures(dir_ / "captures");
    seen_ = SeenAtPictures(dir_ / "player.log");
  }

  // From capture `from` on, while the marker screen shows pictures of `frames`: the first
  // capture that shows `content` comes within kWithin pictures of picture `ready`, and the
  // ones after it (once settled, with the marker mostly in view) have it on the marker.
  // Returns the index of the capture after the last one looked at.
  size_t ExpectShownOnMarker(size_t from, int ready, const std::string& frames, const std::string& content) {
    std::optional<int> first;
    int onMarker = 0;
    size_t i = from;
    for (; i < captures_.size(); ++i) {
      const Capture& c = captures_[i];
      if (c.scene != "05.marker.camera") break;
      if (c.camera < 0) continue;
      const nlohmann::json* s = c.Shows(content);
      if (!s) {
        EXPECT_FALSE(first) << "the content went while the marker stayed in view: " << c.line;
        continue;
      }
      EXPECT_EQ((*s)["marker"], "m_video") << c.line;
      EXPECT_EQ((*s)["full_screen"], false) << c.line;
      if (!first) first = c.camera;
      if (c.camera < *first + kSettle || !truth_.count(c.camera)) continue;
      Picture view, picture;
      char name[32];
      std::snprintf(name, sizeof name, "%06d.png", c.camera);
      EXPECT_TRUE(view.Load(dir_ / "captures" / c.file)) << c.line;
      EXPECT_TRUE(picture.Load(dir_ / frames / name)) << name;
      if (view.w != picture.w || view.h != picture.h) {
        ADD_FAILURE() << "the view has the camera picture's size: " << c.line;
        continue;
      }
      const Quad place = Shrunk(truth_.at(c.camera), 0.6);
      if (PixelsInView(view, place) < 0.8 * Area(place)) continue;
      ++onMarker;
      EXPECT_GT(ChangedInside(view, picture, place), 0.5) << "the content is not where the marker is: " << c.line;
    }
    if (!first) {
      ADD_FAILURE() << content << " never shown after picture " << ready;
      return i;
    }
    EXPECT_LE(*first - ready, kWithin) << content << " first shown at picture " << *first << ", ready at " << ready;
    EXPECT_GT(onMarker, 3) << "too few captures with the content on the marker";
    return i;
  }

  fs::path content_, dir_;
  std::unique_ptr<arstage::refserver::ContentServer> server_;
  std::map<int, Quad> truth_;
  std::vector<Capture> captures_;
  std::vector<int> seen_;
};

size_t FirstOnScreen(const std::vector<Capture>& captures, size_t from, const std::string& scene) {
  while (from < captures.size() && captures[from].scene != scene) ++from;
  return from;
}

TEST_F(MarkerInView, OnFirstLaunchAndBackFromTheSettingsTheMarkerIsShownAtOnce) {
  MakeClip("frames", content_ / "markers/m_video.png");
  auto steps = FirstLaunchToScanning();
  for (nlohmann::json s : {nlohmann::json{{"frames", kWatch}},
                           {{"goto", "10.setting"}, {"push", true}, {"camera", "plain"}},
                           {{"expect_scene", "10.setting"}, {"timeout", 15}},
                           {{"wait", 1}},
                           {{"back", "tap"}},
                           {{"expect_scene", "05.marker.camera"}, {"timeout", 15}},
                           {{"expect_log", "Initialized"}, {"count", 2}, {"timeout", 60}},
                           {{"frames", kWatch}}})
    steps.push_back(s);
  Play({"frames"}, steps);
  ASSERT_EQ(seen_.size(), 2u) << "the camera picture when each session was ready";
  const size_t scanning = FirstOnScreen(captures_, 0, "05.marker.camera");
  ASSERT_LT(scanning, captures_.size());
  const size_t left = ExpectShownOnMarker(scanning, seen_[0], "frames", "C_VIDEO");
  // Back from the settings: the same marker, still in view, on the same camera.
  ASSERT_LT(left, captures_.size());
  EXPECT_EQ(captures_[FirstOnScreen(captures_, left, "10.setting")].scene, "10.setting");
  const size_t back = FirstOnScreen(captures_, FirstOnScreen(captures_, left, "10.setting"), "05.marker.camera");
  ASSERT_LT(back, captures_.size()) << "back on the marker screen";
  ExpectShownOnMarker(back, seen_[1], "frames", "C_VIDEO");
}

TEST_F(MarkerInView, SwitchingToACameraThatSeesTheMarkerShowsItAtOnce) {
  MakeClip("frames", content_ / "markers/m_video.png");
  auto steps = FirstLaunchToScanning();
  // The first camera sees only unrelated views; the second (a back camera: the last one
  // counts as the front one) sees the marker from its first picture.
  for (nlohmann::json s :
       {nlohmann::json{{"wait", 2}}, {{"tap", "SwitchCameraButton"}, {"timeout", 10}}, {{"frames", kWatch}}})
    steps.push_back(s);
  Play({"synthetic:mode=views,empty=1,frames=100000", "frames", "frames"}, steps);
  // The switch is where the camera pictures start again from the first.
  size_t i = FirstOnScreen(captures_, 0, "05.marker.camera");
  for (; i < captures_.size() && captures_[i].scene == "05.marker.camera"; ++i) {
    if (i > 0 && captures_[i - 1].camera > captures_[i].camera && captures_[i].camera >= 0) break;
    EXPECT_TRUE(captures_[i].shown.empty()) << "nothing before the switch: " << captures_[i].line;
  }
  ASSERT_LT(i, captures_.size()) << "no pictures of the second camera";
  ExpectShownOnMarker(i, 0, "frames", "C_VIDEO");
}

TEST_F(MarkerInView, AQrCodeInViewFromTheStartIsTakenAtOnceAndOpensItsVideo) {
  MakeQrClip("frames", kVisible);
  auto steps = FirstLaunchToScanning();
  steps.push_back({{"expect_log", "code:Q_VIDEO"}, {"timeout", 20}});
  // Its video is downloaded and its first picture decoded on other threads: a while on a
  // loaded machine.
  steps.push_back({{"expect_shown", "C_QR_VIDEO"}, {"timeout", 60}});
  steps.push_back({{"frames", 4}});
  // The demo's codes carry the development address of the shipped settings.
  Play({"frames"}, steps, "https://localhost:8443/cms/");
  // The camera picture when the session was ready, and when it took the code.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_LE(seen_[1] - seen_[0], kWithin) << "the code taken at picture " << seen_[1] << ", ready at " << seen_[0];
  std::optional<int> first;
  for (const Capture& c : captures_) {
    if (c.camera < 0 || c.scene != "05.marker.camera") continue;
    const nlohmann::json* s = c.Shows("C_QR_VIDEO");
    if (!s) continue;
    EXPECT_EQ((*s)["full_screen"], true) << c.line;
    EXPECT_TRUE((*s)["marker"].is_null()) << c.line;
    first = c.camera;
    break;
  }
  // Its video then opens full screen (once the file is in and its first picture decoded).
  ASSERT_TRUE(first) << "the QR item's video is never shown";
  EXPECT_GE(*first, seen_[1]);
}

}  // namespace
