// End to end with the vision tracker and nothing controllable: a camera sequence in which
// the demo video marker comes into view, the reference server on the demo content over
// loopback, and the arstage program run as a user runs it. The captured view must show
// the marker's content where the marker is, and nothing of it before the marker is seen.
#include <gtest/gtest.h>

#include <string>

#include "CameraRun.h"

using namespace arstage::testing::camera;

namespace {

constexpr int kLead = 150;     // camera pictures before the marker comes into view (the session starts meanwhile)
constexpr int kVisible = 600;  // pictures the marker stays in view (10 s at 60 frames a second)

}  // namespace

TEST(MarkerCameraEndToEnd, TheMarkersContentIsDrawnWhereTheMarkerIsAndNotBefore) {
#ifndef ARSTAGE_MARKER_SESSION
  GTEST_SKIP() << "this build has no marker session yet";
#endif
  const fs::path content = ARSTAGE_DEMO_CONTENT;
  ASSERT_TRUE(fs::exists(content / "manifest.json")) << "the build makes the demo content";
  const fs::path dir = arstage::testing::TempDir("marker-e2e");

  // The camera: the demo video marker along a known path over the demo background.
  ASSERT_EQ(
      Shell(std::string("'") + ARSTAGE_DEMO_MEDIA + "' clip --frames-dir '" + (dir / "frames").string() +
            "' --truth '" + (dir / "truth.jsonl").string() + "' --lead " + std::to_string(kLead) + " --visible " +
            std::to_string(kVisible) + " --gap 30 '" + (content / "markers/m_video.png").string() + "' 2>/dev/null"),
      0);
  const std::map<int, Quad> truth = ReadTruth(dir / "truth.jsonl");
  ASSERT_EQ(truth.size(), static_cast<size_t>(kVisible));

  // The reference server on the demo content, over plain HTTP on loopback.
  arstage::refserver::ServerOptions options;
  options.ContentDir = content;
  options.Tls = false;
  options.CertDir = dir / "certs";
  arstage::refserver::ContentServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const std::string base = server.BaseUrl();
  WriteSettings(dir / "settings.json", base);

  // The player, from a first launch to the marker screen, until the camera ends.
  const std::string cmd = "cd '" + dir.string() + "' && env SDL_AUDIODRIVER=dummy ARSTAGE_SETTINGS=settings.json '" +
                          ARSTAGE_PLAYER + "' --headless --quiet --camera frames --capture-dir captures " +
                          "--capture-every 15 --data-dir device/data --cache-dir device/cache --script '" +
                          ARSTAGE_SOURCE_DIR + "/assets/demo/camera-script.json' >player.log 2>player.err";
  ASSERT_EQ(Shell(cmd), 0) << arstage::testing::ReadFile(dir / "player.err");
  EXPECT_EQ(arstage::testing::ReadFile(dir / "player.err"), "camera source ended\n");

  std::ifstream index(dir / "captures" / "captures.jsonl");
  ASSERT_TRUE(index.good());
  std::string line;
  int before = 0, onMarker = 0, firstShown = 0;
  const Quad where = Shrunk(truth.at(kLead + kVisible / 2), 0.7);  // where the marker will be held
  while (std::getline(index, line)) {
    auto j = nlohmann::json::parse(line);
    if (j["camera_frame"].is_null() || j["scene"] != "05.marker.camera") continue;
    const int camera = j["camera_frame"].get<int>();
    Picture view, picture;
    char name[32];
    std::snprintf(name, sizeof name, "%06d.png", camera);
    ASSERT_TRUE(view.Load(dir / "captures" / j["file"].get<std::string>())) << line;
    ASSERT_TRUE(picture.Load(dir / "frames" / name)) << name;
    ASSERT_EQ(view.w, picture.w) << "the view has the camera picture's size";
    if (camera < kLead) {
      ++before;
      EXPECT_TRUE(j["shown"].empty()) << line;
      // The screen's own parts are drawn over the picture: the download panel covers the
      // whole view while the sets load, and the scan bar sweeps across the marker's place.
      // Content would cover that place.
      // A panel or its fade over the whole view shows in the bottom-left corner too, where
      // no control of the screen is: such frames say nothing about content.
      const double h = view.h;
      const Quad corner = {{{4.0, h - 64.0}, {64.0, h - 64.0}, {64.0, h - 4.0}, {4.0, h - 4.0}}};
      if (ChangedOutside(view, picture, where) > 0.9 || ChangedInside(view, picture, corner) > 0.5) continue;
      EXPECT_LT(ChangedInside(view, picture, where), 0.25) << "content before the marker is seen: " << line;
      continue;
    }
    bool shown = false;
    for (const auto& s : j["shown"])
      if (s["content"] == "C_VIDEO") {
        shown = true;
        EXPECT_EQ(s["marker"], "m_video") << line;
        EXPECT_EQ(s["full_screen"], false) << line;
      }
    if (!shown || !truth.count(camera)) continue;
    if (j["reason"] == "shown") ++firstShown;
    // Wait for the placement to settle on the tracked pose before judging the position.
    if (camera < kLead + 60) continue;
    // Only where the marker is mostly in the picture: leaving it, the tracker lets it go
    // while the content fades, and the place may lie outside the view.
    const Quad place = Shrunk(truth.at(camera), 0.6);
    if (PixelsInView(view, place) < 0.8 * Area(place)) continue;
    ++onMarker;
    EXPECT_GT(ChangedInside(view, picture, place), 0.5) << "the content is not where the marker is: " << line;
  }
  EXPECT_GT(before, 0) << "no capture before the marker came into view";
  EXPECT_EQ(firstShown, 1) << "one capture when the content is first shown";
  EXPECT_GT(onMarker, 3) << "too few captures with the content on the marker";
  server.Stop();
  // The pictures are kept for a look when something failed.
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}
