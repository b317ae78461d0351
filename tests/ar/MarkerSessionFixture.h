/*
 * Builds a content folder on first use, serves it from a local content server and runs the app
 * against that server. SetUp starts the server before the app, because the app's settings are made
 * from the running server, and TearDown goes the other way round. A test calls OpenCamera first,
 * which fills controller and placement; WaitUnlocked and TapContent work through these pointers.
 * Show and Lose feed the tracker, the Wait helpers run the engine until a state or a timeout is
 * reached, and Shown, PopupText and Reports read back what happened.
 */
#pragma once
// The marker camera screen as a user meets it: the whole app on a virtual clock, the
// reference server on loopback with real marker sets (made by the marker-set compiler)
// and real media (pictures, a video and a sound made by ffmpeg), and the controllable
// tracker standing in for the camera. The content folder is made once per test binary.
#include <stb_image_write.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "analytics/AnalyticsSender.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "ar/markerdb/ProgressCanvas.h"
#include "ar/tracker/ARCameraTracker.h"
#include "drivers/AudioDriver.h"
#include "drivers/MediaManager.h"
#include "drivers/VideoDriver.h"
#include "engine/Camera.h"
#include "engine/ShownContent.h"
#include "platform/analytics/LocalAnalyticsClient.h"
#include "platform/tracker/ControllableTracker.h"
#include "server/client/Request.h"
#include "stamp/StampModeController.h"
#include "support/ServerFixture.h"

namespace arstage::test {

namespace fs = std::filesystem;

// Marker images: random block textures the compiler finds features in.
inline void WriteMarkerPng(const fs::path& path, unsigned seed) {
  // Both sides must stay multiples of the block size of 8: the inner loops write whole blocks with
  // no bounds check. Here that gives 20 x 15 = 300 blocks.
  const int w = 160, h = 120;
  // mt19937 yields the same sequence for the same seed everywhere, so a marker image is identical
  // in each run and different seeds give different textures.
  std::mt19937 gen(seed);
  std::vector<unsigned char> px(w * h * 3);
  for (int y = 0; y < h; y += 8)
    for (int x = 0; x < w; x += 8) {
      // Only the low 8 bits of the random number are kept. The channels are v, v + 40 and v + 80,
      // wrapping at 256: v = 200 gives 200, 240 and 24.
      unsigned char v = static_cast<unsigned char>(gen());
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx)
          for (int c = 0; c < 3; ++c) px[((y + dy) * w + (x + dx)) * 3 + c] = static_cast<unsigned char>(v + c * 40);
    }
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), w, h, 3, px.data(), w * 3);
}

// A flat picture of one colour (the content of an image marker).
inline void WriteColourPng(const fs::path& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  // Widened to size_t before multiplying, so that the byte count is not computed in int.
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), w, h, 3, px.data(), w * 3);
}

// A picture in four quarters, so that its orientation shows: red top left, green top
// right, blue bottom left, white bottom right.
inline void WriteQuarterPng(const fs::path& path, int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows run from the top down, three bytes per pixel without padding, which is why the writer
      // below gets a stride of w * 3.
      unsigned char* q = &px[(static_cast<size_t>(y) * w + x) * 3];
      const bool right = x >= w / 2, bottom = y >= h / 2;
      // Red is on in two opposite quarters, green on the right and blue at the bottom. Top left
      // gives 230, 20, 20 (red); bottom right has all three on, 230, 230, 230 (white). At 320 x
      // 240 the right half starts at x = 160 and the bottom half at y = 120.
      q[0] = (!right && !bottom) || (right && bottom) ? 230 : 20;
      q[1] = right ? 230 : 20;
      q[2] = bottom ? 230 : 20;
    }
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), w, h, 3, px.data(), w * 3);
}

// True only when the shell command ends with status 0, so a missing program and a failing one look
// the same. Output is discarded; callers put paths in single quotes so that spaces survive the
// shell.
inline bool Run(const std::string& cmd) { return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0; }
inline bool HaveFfmpeg() {
  // The static is initialised once, so the program is started once per process however many tests
  // ask.
  static const bool have = Run("ffmpeg -hide_banner -version");
  return have;
}

// Marker images by stored name, with the marker code and content of each.
struct SessionMarker {
  const char* image;
  const char* code;
  const char* content;
};

// Builds the content folder once: what every test of the binary serves.
inline const fs::path& SessionContent() {
  static fs::path dir;
  // Set before the work starts: if a step fails, the failure is reported in the first test that
  // needs the folder, and later tests get the same folder without a second attempt.
  static bool made = false;
  if (made) return dir;
  made = true;
  dir = arstage::testing::TempDir("marker-session-content");
  // The manifest's target_name entries and the tests' calls to Show repeat these names without the
  // extension, so a new marker has to be added in both places. Seeds count up from 11, which gives
  // the 14 images the seeds 11 to 24.
  const char* images[] = {"img_ff",    "img_fs",  "img_sf",    "img_ss",    "img_second", "img_video", "img_one",
                          "img_audio", "img_err", "img_thumb", "img_vstay", "img_broken", "img_text",  "img_link"};
  std::vector<std::string> setImages;
  unsigned seed = 11;
  for (const char* i : images) {
    WriteMarkerPng(dir / "img" / (std::string(i) + ".png"), seed++);
    setImages.push_back((dir / "img" / (std::string(i) + ".png")).string());
  }
  // The stamp image is kept out of setImages because it goes into a set of its own, which the
  // manifest names as StampSet.
  WriteMarkerPng(dir / "img/img_s1.png", 99);
  auto compile = [&](const fs::path& out, const std::vector<std::string>& files) {
    fs::create_directories(out.parent_path());
    // Builds a command of the form 'tool' --out 'c1.set' 'a.png' 'b.png'. The order of the files
    // is the order of the images array.
    std::string cmd = std::string("'") + ARSTAGE_MARKERSET_TOOL + "' --out '" + out.string() + "'";
    for (auto& f : files) cmd += " '" + f + "'";
    return Run(cmd);
  };
  // ADD_FAILURE does not return, here and below, so the rest of the folder is still built and one
  // run reports each step that failed.
  if (!compile(dir / "sets/c1.set", setImages) || !compile(dir / "sets/s1.set", {(dir / "img/img_s1.png").string()}))
    ADD_FAILURE() << "marker sets cannot be compiled";

  WriteColourPng(dir / "media/red.png", 320, 240, 220, 30, 30);
  WriteQuarterPng(dir / "media/quarters.png", 320, 240);
  WriteColourPng(dir / "media/green.png", 320, 240, 30, 200, 30);
  WriteColourPng(dir / "media/blue.png", 320, 240, 30, 30, 220);
  // A valid picture: the test that needs it to fail asks the server to refuse the file. The
  // media/broken.png below is the opposite case, delivered without trouble but holding text, so
  // that it fails only when a driver opens it.
  WriteColourPng(dir / "media/err.png", 64, 64, 10, 10, 10);
  WriteColourPng(dir / "media/reward.png", 200, 200, 250, 200, 0);
  WriteColourPng(dir / "thumbs/good.png", 32, 24, 100, 100, 100);
  WriteColourPng(dir / "thumbs/bad.png", 32, 24, 50, 50, 50);
  arstage::testing::WriteFile(dir / "media/hello.txt", "hello from the marker\n");
  arstage::testing::WriteFile(dir / "media/broken.png", "this is not a picture");
  // Six seconds at 25 pictures per second, 150 frames. Without -nostdin ffmpeg could read from the
  // terminal of the test run.
  if (!Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=6 -c:v libx264 "
           "-pix_fmt yuv420p '" +
           (dir / "media/clip.mp4").string() + "'"))
    ADD_FAILURE() << "the test video cannot be made";
  if (!Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=6 -c:a aac '" +
           (dir / "media/tone.m4a").string() + "'"))
    ADD_FAILURE() << "the test sound cannot be made";

  // Paths are relative to the content folder. The number of InteractiveData entries decides what a
  // tap does: M_ONE has one, which plays at once, while M_VIDEO and M_AUDIO have two, which open
  // the chooser. The campaign's period from 2000 to 2099 keeps it running whatever the day of the
  // test. Codes, names and content codes are compared literally in the tests, so renaming one here
  // means changing them there.
  const char* manifest = R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [
    {"ClientId": 1, "MarkerSet": "sets/c1.set", "StampSet": "sets/s1.set",
     "Markers": [
       {"Code": "M_FF", "target_name": "img_ff", "Name": "Plain", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_FF", "ContentName": "Plain picture", "Type": "image", "Content": "media/quarters.png", "Scale": 1,
          "Info": {"SaveFlag": true}}]},
       {"Code": "M_FS", "target_name": "img_fs", "Name": "Stays", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_FS", "ContentName": "Staying picture", "Type": "image", "Content": "media/green.png", "Scale": 1,
          "StayVisible": true, "Info": {"SaveFlag": true}}]},
       {"Code": "M_SF", "target_name": "img_sf", "Name": "Full", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_SF", "ContentName": "Full-screen picture", "Type": "image", "Content": "media/quarters.png", "Scale": 1,
          "FullScreen": true, "Info": {"SaveFlag": true}}]},
       {"Code": "M_SS", "target_name": "img_ss", "Name": "Full and stays", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_SS", "ContentName": "Full staying picture", "Type": "image", "Content": "media/red.png", "Scale": 1,
          "FullScreen": true, "StayVisible": true, "Info": {"SaveFlag": true}}]},
       {"Code": "M_SECOND", "target_name": "img_second", "Name": "Second", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_SECOND", "Type": "image", "Content": "media/green.png", "Scale": 1}]},
       {"Code": "M_VIDEO", "target_name": "img_video", "Name": "Video", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_VIDEO", "ContentName": "Clip", "Type": "video", "Content": "media/clip.mp4", "Scale": 1,
          "LoopFlag": true, "VideoSpecification": {"VideoType": "1"}, "Interactive": {"EnableFlag": true, "AutoPlayFlag": false},
          "Info": {"SaveFlag": true}}],
        "InteractiveData": [
          {"ContentCode": "C_VIDEO_I1", "ContentName": "Follow-up picture", "Type": "image", "Content": "media/blue.png", "Scale": 1},
          {"ContentCode": "C_VIDEO_I2", "ContentName": "Follow-up text", "Type": "text", "Content": "media/hello.txt"}]},
       {"Code": "M_ONE", "target_name": "img_one", "Name": "One follow-up", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_ONE", "Type": "image", "Content": "media/red.png", "Scale": 1,
          "Interactive": {"EnableFlag": true}}],
        "InteractiveData": [{"ContentCode": "C_ONE_I", "ContentName": "The follow-up", "Type": "image", "Content": "media/green.png", "Scale": 1}]},
       {"Code": "M_AUDIO", "target_name": "img_audio", "Name": "Sound", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_AUDIO", "Type": "audio", "Content": "media/tone.m4a", "LoopFlag": true,
          "Interactive": {"EnableFlag": true}}],
        "InteractiveData": [
          {"ContentCode": "C_AUDIO_I1", "ContentName": "Picture", "Type": "image", "Content": "media/blue.png", "Scale": 1},
          {"ContentCode": "C_AUDIO_I2", "ContentName": "Text", "Type": "text", "Content": "media/hello.txt"}]},
       {"Code": "M_ERR", "target_name": "img_err", "Name": "Failing marker", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_ERR", "Type": "image", "Content": "media/err.png", "Scale": 1}]},
       {"Code": "M_THUMB", "target_name": "img_thumb", "Name": "Thumbnail marker", "Width": 640, "Height": 480,
        "Thumbnail": "thumbs/bad.png",
        "ContentData": [{"ContentCode": "C_THUMB", "Type": "image", "Content": "media/green.png", "Scale": 1}]},
       {"Code": "M_VSTAY", "target_name": "img_vstay", "Name": "Staying video", "Width": 640, "Height": 480,
        "Thumbnail": "thumbs/good.png",
        "ContentData": [{"ContentCode": "C_VSTAY", "Type": "video", "Content": "media/clip.mp4", "Scale": 1, "StayVisible": true,
          "LoopFlag": true, "VideoSpecification": {"VideoType": "1"}, "Info": {"SaveFlag": true}}]},
       {"Code": "M_BROKEN", "target_name": "img_broken", "Name": "Broken", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_BROKEN", "Type": "image", "Content": "media/broken.png", "Scale": 1}]},
       {"Code": "M_TEXT", "target_name": "img_text", "Name": "Text", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_TEXT", "Type": "text", "Content": "media/hello.txt", "Interactive": {"EnableFlag": true}}],
        "InteractiveData": [{"ContentCode": "C_TEXT_I", "Type": "image", "Content": "media/blue.png", "Scale": 1}]}
       ,{"Code": "M_LINK", "target_name": "img_link", "Name": "Link", "Width": 640, "Height": 480,
        "ContentData": [{"ContentCode": "C_LINK", "ContentName": "Project page", "Type": "url", "Url": "https://example.org/arstage"}]}],
     "QrData": [{"Code": "Q1", "Name": "QR picture",
        "ContentData": [{"ContentCode": "C_Q1", "Type": "image", "Content": "media/green.png", "Scale": 1}]}],
     "Campaign": [{"Code": "CAMP", "Name": "Rally", "CompleteMessage": "All stamps!",
       "Usage": {"Start": "2000-01-01 00:00:00", "End": "2099-12-31 23:59:59"},
       "Stamps": {"MarkerData": [{"Code": "S1", "target_name": "img_s1", "Name": "Stamp one", "Width": 640, "Height": 480,
          "ContentData": [{"ContentCode": "C_S1", "Type": "image", "Content": "media/blue.png", "Scale": 1, "StayVisible": true}]}]},
       "RewardData": {"Name": "The reward",
          "ContentData": [{"ContentCode": "C_REWARD", "Type": "image", "Content": "media/reward.png", "Scale": 1}]}}]}
  ]
})";
  arstage::testing::WriteFile(dir / "manifest.json", manifest);
  return dir;
}

// A derived fixture may set contentDir before calling this SetUp to serve another folder. The
// steps in SetUp depend on each other and should keep their order.
class MarkerSessionFixture : public AppFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from here, but googletest still calls TearDown, which then finds no
    // server.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    refserver::ServerOptions o;
    // An empty contentDir selects the shared folder, and the first test to get here pays for
    // building it.
    o.ContentDir = contentDir.empty() ? SessionContent() : contentDir;
    o.Tls = false;
    server = std::make_unique<refserver::ContentServer>(o);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    // Needs the started server, and must come before AppFixture::SetUp so that the app begins with
    // settings that point to it.
    BuildSettings::Set(SettingsFor(*server));
    DevelopmentManager::Reset();
    placeholderScreens = false;
    AppFixture::SetUp();
    Screen::SetResolution(1080, 1920);
    // The list of shown contents is shared by the whole process; an entry left by an earlier test
    // would satisfy WaitShown too early.
    ShownContents::Clear();
  }
  // The app goes first, so that it never runs against a stopped server.
  void TearDown() override {
    AppFixture::TearDown();
    ShownContents::Clear();
    if (server) server->Stop();
  }

  // Opens the marker screen (with parameters when given) and waits for the session.
  MarkerController* OpenCamera(ParameterList parameters = nullptr, double timeout = 30) {
    if (parameters)
      gm->LoadSceneWithParameters(GlobalManager::SCENE_MARKER_CAM, true, false, parameters);
    else
      gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, true, false);
    // EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a pointer. Callers check the result with ASSERT_NE instead.
    EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 5));
    return WaitSession(timeout);
  }
  // Called on its own when the app reopens the screen by itself. On a timeout it records a failure
  // but still returns a controller if one exists, so a non-null result alone does not prove that
  // the session is initialised.
  MarkerController* WaitSession(double timeout = 30) {
    EXPECT_TRUE(engine->RunUntil(
        [&] {
          // Looked up afresh in each round, since the controller may not exist yet while the scene
          // is loading.
          auto* c = FindObjectOfType<MarkerController>();
          return c && c->IsInitialized();
        },
        timeout));
    controller = FindObjectOfType<MarkerController>();
    placement = controller ? controller->m_MarkerTransform : nullptr;
    return controller;
  }
  std::shared_ptr<ControllableTracker> Tracker() {
    // The cast gives null when the active tracker service is of another type; Show and Lose use
    // the result unchecked.
    return std::dynamic_pointer_cast<ControllableTracker>(ARCameraTracker::Service());
  }
  static Pose MarkerPose(float x = 0, float y = 0, float z = 60) {
    // By default straight ahead of the camera at a distance of 60, turned by a quarter about x.
    return Pose{{x, y, z}, Quaternion::Euler(-90, 0, 0)};
  }
  // The marker comes into view (or moves there).
  void Show(const std::string& image, Pose pose = MarkerPose()) { ASSERT_TRUE(Tracker()->ReportFound(image, pose)); }
  // Runs one frame so that the loss is handled before the next line of the test. Show runs none:
  // its callers wait for the outcome they expect.
  void Lose(const std::string& image) {
    ASSERT_TRUE(Tracker()->ReportLost(image));
    engine->Tick();
  }

  // Returns the first entry with this content code, or null. The pointer leads into the live list,
  // so use it at once and ask again after a tick.
  const ShownContent* Shown(const std::string& content) const {
    for (const auto& e : ShownContents::All())
      if (e.content == content) return &e;
    return nullptr;
  }
  bool WaitShown(const std::string& content, double timeout = 20) {
    return engine->RunUntil([&] { return Shown(content) != nullptr; }, timeout);
  }
  // Reads controller, so the screen must have been opened before.
  bool WaitUnlocked(double timeout = 5) {
    return engine->RunUntil([&] { return !controller->IsLockOnMarker(); }, timeout);
  }
  // True from the moment the popup is activated, while it is still fading in. Before pressing its
  // button use WaitPopup, which also requires full alpha and working input.
  bool PopupShown() const { return popups->m_OneButtonPopupLayout->gameObject()->activeSelf(); }
  std::string PopupText() const { return popups->m_OneButtonPopupLayout->m_Description->text; }
  // Fades switch input off until they end.
  static bool InputOn() { return EventSystem::current() && EventSystem::current()->enabled(); }
  bool WaitPopup(double timeout = 20) {
    return engine->RunUntil(
        [&] { return PopupShown() && popups->m_OneButtonPopupLayout->Group()->alpha >= 1 && InputOn(); }, timeout);
  }
  // Presses the one-button popup's button and lets its fade finish.
  void ConfirmPopup() {
    ASSERT_TRUE(Tap("PopupCanvas/OneButtonPopup/Button0"));
    engine->RunUntil([&] { return !PopupShown(); }, 3);
  }
  // Expected texts take the same route of translation and PrepareText as the popup's, so the
  // comparisons do not depend on the language in use.
  static std::string Term(const std::string& term) {
    return PopupScreenManager::PrepareText(LocalizationManager::GetTranslation(term));
  }

  // A tap where the point of the content root is on screen (the tracker camera's view).
  void TapContent() {
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    // No view matrix is applied: the position is taken as already relative to the camera, with z
    // pointing forwards. The projection looks along negative z, hence the sign change, and a
    // marker at z = 60 enters as -60.
    Vector3 p = placement->transform()->position();
    Matrix4x4 m = cam->projectionMatrix();
    Vector4 clip = m * Vector4{p.x, p.y, -p.z, 1};
    // A point at or behind the camera has no place on the screen, and the division below would
    // mirror it or divide by zero.
    ASSERT_GT(clip.w, 0);
    // From -1..1 to pixels. On the 1080 x 1920 screen, 0 / 0 becomes 540 / 960 and an x of 0.5
    // becomes 1.5 * 0.5 * 1080 = 810.
    Vector2 s{(clip.x / clip.w + 1) * 0.5f * Screen::width(), (clip.y / clip.w + 1) * 0.5f * Screen::height()};
    // Press and release get a frame each, so the app sees the finger down before it goes up. Both
    // are at the same point, which makes it a tap and not a drag.
    engine->input().TouchDown(0, s);
    engine->Tick();
    engine->input().TouchUp(0, s);
    engine->Tick();
  }

  // Play reports queued for the analytics service, as name and parameters.
  struct Report {
    std::string name;
    // Indexing a missing parameter gives an empty string, so a comparison with "" holds for an
    // absent parameter too.
    std::map<std::string, std::string> p;
  };
  // Call it before the action whose report is expected. A failing ASSERT leaves only this helper,
  // not the test that called it.
  void StartAnalytics() {
    AnalyticsSender::Instance->Initialize();
    ASSERT_TRUE(engine->RunUntil([&] { return AnalyticsSender::Instance->IsReady(); }, 5));
  }
  std::vector<Report> Reports(const std::string& name) {
    std::vector<Report> out;
    auto queue = std::dynamic_pointer_cast<LocalAnalyticsClient>(engine->services().Get<IAnalyticsClient>());
    // With another analytics client there is no queue to read, and the result is simply empty.
    if (!queue) return out;
    for (const auto& line : queue->PendingLines()) {
      // Parsing with exceptions turned off: a malformed line gives a discarded value, which is not
      // an object and is skipped.
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_object() || j.value("name", "") != name) continue;
      Report r{name, {}};
      // Parameters are stored as an array of pairs of strings, such as ["client_id", "1"], so
      // numbers are compared as text.
      for (const auto& pair : j["parameters"]) r.p[pair[0].get<std::string>()] = pair[1].get<std::string>();
      out.push_back(r);
    }
    return out;
  }

  fs::path contentDir;  // empty: the session content
  std::unique_ptr<refserver::ContentServer> server;
  // Both pointers belong to the scene, not to the fixture. They are stale once the screen has been
  // left or reloaded, until WaitSession looks them up again.
  MarkerController* controller = nullptr;
  MarkerTransform* placement = nullptr;
};

}  // namespace arstage::test
