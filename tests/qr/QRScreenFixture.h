#pragma once
// The marker camera screen of a whole app against the reference server on loopback,
// with marker sets compiled by the marker-set tool, QR payloads encrypted with the
// build's cipher settings, and a camera that shows QR codes made at test time: either
// the vision tracker's synthetic camera or the controllable tracker's camera texture.

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "ar/markerdb/ProgressCanvas.h"
#include "ar/tracker/ARCameraTracker.h"
#include "engine/Time.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/vision/PictureCodec.h"
#include "platform/vision/VisionTracker.h"
#include "qr/EncryptionAES128.h"
#include "qr/QRCameraController.h"
#include "qr/QRCodeManager.h"
#include "qr/QRTestSupport.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/Request.h"
#include "support/ServerFixture.h"

namespace arstage {
void BuildMarkerCameraScreen();
}

namespace arstage::qrtest {

namespace fs = std::filesystem;

// The marker session as QR routing sees it, doing what the session controller does:
// a code it knows locks it on that marker (IsLock(true)); closing raises IsLock(false).
class SessionStandIn : public QRMarkerSession {
 public:
  bool IsLockOnMarker() const override { return locked; }
  bool IsTrackerPause() const override { return paused; }
  bool OnQRCodeDetected(const std::string& code) override {
    detected.push_back(code);
    if (!known.count(code)) return false;
    locked = true;
    lockEvent.Raise(true);
    return true;
  }
  void ResetTracker() override { ++resets; }
  Event<bool>& IsLock() override { return lockEvent; }
  void Close() {
    locked = false;
    lockEvent.Raise(false);
  }

  std::set<std::string> known;
  std::vector<std::string> detected;
  bool locked = false, paused = false;
  int resets = 0;
  Event<bool> lockEvent{[](bool) {}};
};

inline void CompileSet(const fs::path& out, const std::vector<fs::path>& images) {
  fs::create_directories(out.parent_path());
  std::string cmd = std::string("'") + ARSTAGE_MARKERSET_TOOL + "' --out '" + out.string() + "'";
  for (auto& i : images) cmd += " '" + i.string() + "'";
  cmd += " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Seeds of the marker pictures.
inline constexpr uint64_t kMarkerSeed = 201, kPreviewSeed = 202, kPreview4Seed = 203;

// Client 1: marker MA and the QR item Q_VIDEO; client 2: markerless ML1 and the preview
// PV_ML; clients 3 and 4: one preview-only marker each (PV_M, PV_M4) with its own set.
inline void MakeQRContent(const fs::path& dir) {
  const fs::path img = dir / "img";
  fs::create_directories(img);
  vision::WritePicture((img / "img_ma.png").string(), vision::MakeReferencePicture(kMarkerSeed));
  vision::WritePicture((img / "img_pv.png").string(), vision::MakeReferencePicture(kPreviewSeed));
  vision::WritePicture((img / "img_pv4.png").string(), vision::MakeReferencePicture(kPreview4Seed));
  CompileSet(dir / "sets/c1.set", {img / "img_ma.png"});
  CompileSet(dir / "sets/c3.set", {img / "img_pv.png"});
  CompileSet(dir / "sets/c4.set", {img / "img_pv4.png"});
  arstage::testing::WriteFile(dir / "media/hello.txt", "hello\n");
  arstage::testing::WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [
    {"ClientId": 1, "MarkerSet": "sets/c1.set",
     "Markers": [{"Code": "MA", "target_name": "img_ma",
                  "ContentData": [{"ContentCode": "CA", "Type": "text", "Content": "media/hello.txt"}]}],
     "QrData": [{"Code": "Q_VIDEO", "ContentData": [{"ContentCode": "CQ", "Type": "text", "Content": "media/hello.txt"}]}]},
    {"ClientId": 2,
     "MarkerlessData": [
       {"Code": "ML1", "ContentData": [{"ContentCode": "CL1", "Type": "text", "Content": "media/hello.txt"}]},
       {"Code": "PV_ML", "PreviewOnly": true,
        "ContentData": [{"ContentCode": "CPL", "Type": "text", "Content": "media/hello.txt"}]}]},
    {"ClientId": 3, "MarkerSet": "sets/c3.set",
     "Markers": [{"Code": "PV_M", "target_name": "img_pv", "PreviewOnly": true,
                  "ContentData": [{"ContentCode": "CPV", "Type": "text", "Content": "media/hello.txt"}]}]},
    {"ClientId": 4, "MarkerSet": "sets/c4.set",
     "Markers": [{"Code": "PV_M4", "target_name": "img_pv4", "PreviewOnly": true,
                  "ContentData": [{"ContentCode": "CPV4", "Type": "text", "Content": "media/hello.txt"}]}]}
  ]
})");
}

class QRScreenFixture : public arstage::test::AppFixture {
 protected:
  void SetUp() override {
    placeholderScreens = false;
    AppFixture::SetUp();
    dir = arstage::testing::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    MakeQRContent(dir);
    refserver::ServerOptions o;
    o.ContentDir = dir;
    o.Tls = false;
    server = std::make_unique<refserver::ContentServer>(o);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    BuildSettings::Set(arstage::test::SettingsFor(*server));
    if (!standIn) return;
    // The screen as built, with the session stand-in in place before it wakes.
    const auto& names = SceneNames();
    const int index =
        static_cast<int>(std::find(names.begin(), names.end(), GlobalManager::SCENE_MARKER_CAM) - names.begin());
    SceneManager::Register(GlobalManager::SCENE_MARKER_CAM, index, [this](Scene& scene) {
      BuildMarkerCameraScreen();
      for (auto& root : scene.roots())
        if (auto* c = root->GetComponentInChildren<QRCameraController>(true)) c->m_MarkerController = &session;
    });
  }
  void TearDown() override {
    AppFixture::TearDown();
    if (server) server->Stop();
  }

  // --- cameras ---
  // The vision tracker on a synthetic camera; each picture is one view, Show(i) picks it.
  void UseVisionCamera(std::vector<cv::Mat> pictures) {
    std::vector<std::unique_ptr<vision::SyntheticSource>> views;
    for (size_t i = 0; i < pictures.size(); ++i) {
      vision::SyntheticSpec spec = StillSpec();
      spec.seed = 10 + i;
      views.push_back(std::make_unique<vision::SyntheticSource>(spec, std::vector<cv::Mat>{pictures[i]},
                                                                std::vector<std::string>{"view" + std::to_string(i)}));
    }
    choice = std::make_shared<std::atomic<int>>(0);
    VisionTrackerConfig config;
    vision = std::make_shared<VisionTracker>(config);
    vision->AddCamera(std::make_unique<ChoosableCamera>(std::move(views), choice));
    engine->services().Set<TrackerService>(vision);
  }
  void Show(int view) { choice->store(view); }
  std::shared_ptr<ControllableTracker> Controllable() {
    return std::dynamic_pointer_cast<ControllableTracker>(ARCameraTracker::Service());
  }

  // --- payloads ---
  std::string Id(const std::string& code, char fill = '\0') {
    auto id = EncryptionAES128::EncryptAES128String(code, fill);
    EXPECT_TRUE(id.has_value());
    return id.value_or("");
  }
  std::string AppCode(const std::string& code, char fill = '\0') { return APIString::QR() + "?id=" + Id(code, fill); }
  std::string MarkerPreview(const std::string& code) { return APIString::QR_PREVIEW_MARKER() + "?id=" + Id(code); }
  std::string MarkerlessPreview(const std::string& code) {
    return APIString::QR_PREVEW_MARKERLESS() + "?id=" + Id(code);
  }

  // --- the screen ---
  void OpenCamera() {
    gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, true, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 10));
    controller = FindObjectOfType<QRCameraController>(true);
    ASSERT_NE(controller, nullptr);
    progress = FindObjectOfType<ProgressCanvas>();
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(engine->RunUntil([&] { return progress->Hidden(); }, 30));
    manager = QRCodeManager::Instance;
    ASSERT_NE(manager, nullptr);
    manager->OnQRScanFinished.Add([this](const std::string& text) { scans.push_back({Time::time(), text}); });
  }
  bool Scanning() const { return manager->enabled() && !controller->IsLockOnQRCode(); }
  size_t ScansOf(const std::string& text) const {
    size_t n = 0;
    for (auto& s : scans) n += s.second == text;
    return n;
  }
  bool WaitScans(const std::string& text, size_t n, double timeout = 20) {
    return engine->RunUntil([&] { return ScansOf(text) >= n; }, timeout);
  }

  // --- popups ---
  PopupScreenLayout* Two() { return popups->m_TwoButtonPopupLayout; }
  PopupScreenLayout* One() { return popups->m_OneButtonPopupLayout; }
  // Shown and answerable: the buttons take taps once the show has finished.
  bool Open(PopupScreenLayout* l) {
    return l->gameObject()->activeSelf() && l->Group()->alpha >= 1 && l->GetButton(0)->enabled();
  }
  bool WaitOpen(PopupScreenLayout* l, double timeout = 20) {
    return engine->RunUntil([&] { return Open(l); }, timeout);
  }
  std::string Text(PopupScreenLayout* l) { return l->m_Description->text; }
  // Taps a button of an open popup and lets it close and run its action.
  bool Answer(PopupScreenLayout* l, int button) {
    if (!WaitOpen(l)) {
      ADD_FAILURE() << "the popup did not open";
      return false;
    }
    const std::string path = "PopupCanvas/" + l->gameObject()->name + "/Button" + std::to_string(button);
    if (!Tap(path)) {
      ADD_FAILURE() << "no button " << path;
      return false;
    }
    if (!engine->RunUntil([&] { return !l->gameObject()->activeSelf() && !popups->IsShown(); }, 5)) {
      ADD_FAILURE() << "the popup stayed: " << Text(l);
      return false;
    }
    return true;
  }
  static std::string Term(const std::string& t) {
    return PopupScreenManager::PrepareText(LocalizationManager::GetTranslation(t));
  }

  // On: the screen's QR routing talks to the stand-in instead of the screen's session
  // controller (set before SetUp).
  bool standIn = true;
  fs::path dir;
  std::unique_ptr<refserver::ContentServer> server;
  SessionStandIn session;
  std::shared_ptr<VisionTracker> vision;
  std::shared_ptr<std::atomic<int>> choice;
  QRCameraController* controller = nullptr;
  ProgressCanvas* progress = nullptr;
  QRCodeManager* manager = nullptr;
  std::vector<std::pair<float, std::string>> scans;
};

}  // namespace arstage::qrtest
