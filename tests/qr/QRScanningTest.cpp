// QR codes on the marker camera screen, end to end: codes written at test time shown in
// the camera pictures of the vision tracker's synthetic camera (and the controllable
// tracker's camera texture), read by the app-wide scanner, routed by the screen.
#include "engine/Services.h"
#include "qr/QRScreenFixture.h"
#include "server/MarkerEntity.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"

using namespace arstage;
using namespace arstage::qrtest;

namespace {
std::shared_ptr<RecordingUrlOpener> Opener() {
  return std::dynamic_pointer_cast<RecordingUrlOpener>(Engine::Current()->services().urlOpener);
}
}  // namespace

class QRScanningTest : public QRScreenFixture {};

TEST_F(QRScanningTest, AnAppCodeInViewOpensItsMarkerAndScanningWaitsUntilTheContentCloses) {
  session.known = {"Q_VIDEO"};
  UseVisionCamera({CodePicture(AppCode("Q_VIDEO"))});
  OpenCamera();
  ASSERT_TRUE(controller->m_QRFrame->activeSelf());
  ASSERT_TRUE(engine->RunUntil([&] { return !session.detected.empty(); }, 20));
  EXPECT_EQ(session.detected, std::vector<std::string>{"Q_VIDEO"});
  EXPECT_TRUE(controller->IsLockOnQRCode());
  EXPECT_TRUE(Debug::Contains("Pause QR"));
  EXPECT_FALSE(manager->enabled());
  EXPECT_FALSE(controller->m_QRFrame->activeSelf());
  // No question for the app's own codes, and nothing more is read while the content shows.
  EXPECT_FALSE(popups->IsShown());
  const size_t seen = scans.size();
  Settle(3);
  EXPECT_EQ(scans.size(), seen);
  EXPECT_EQ(session.detected.size(), 1u);
  // The content closes: scanning is back and the same code opens it again.
  session.Close();
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_TRUE(manager->enabled());
  EXPECT_TRUE(controller->m_QRFrame->activeSelf());
  ASSERT_TRUE(engine->RunUntil([&] { return session.detected.size() == 2; }, 20));
  // Neither the log nor the screen ever shows the cipher settings.
  for (const auto& l : Debug::Lines()) {
    EXPECT_EQ(l.text.find(EncryptionAES128::RAW_KEY()), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find(EncryptionAES128::RAW_IV()), std::string::npos) << l.text;
  }
}

TEST_F(QRScanningTest, FillBytesAndPunctuationAreDroppedFromTheDecryptedCode) {
  // Spaces up to the block boundary, and punctuation inside the code.
  UseVisionCamera({CodePicture(AppCode("Q-VI.DEO", ' ')), CodePicture(AppCode("Q_VIDEO"))});
  session.known = {"QVIDEO", "Q_VIDEO"};
  OpenCamera();
  ASSERT_TRUE(engine->RunUntil([&] { return !session.detected.empty(); }, 20));
  EXPECT_EQ(session.detected.back(), "QVIDEO");
  // A picture of the first code may still be on its way: it opens nothing now.
  session.known = {"Q_VIDEO"};
  Show(1);
  session.Close();
  ASSERT_TRUE(
      engine->RunUntil([&] { return session.detected.size() >= 2 && session.detected.back() == "Q_VIDEO"; }, 20));
}

TEST_F(QRScanningTest, TextsThatAreNothingAreIgnoredAndScanningGoesOnEveryHalfSecond) {
  const std::string plain = "Table 12 - ask for the menu";
  std::string escaped = AppCode("Q_VIDEO");
  const std::string id = Id("Q_VIDEO");
  std::string escapedId;
  for (char c : id) escapedId += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  ASSERT_NE(escapedId, id);
  escaped = APIString::QR() + "?id=" + escapedId;
  session.known = {"Q_VIDEO"};
  UseVisionCamera({CodePicture(plain), CodePicture(escaped), CodePicture(APIString::QR() + "?id=" + Id("NO_SUCH"))});
  OpenCamera();
  for (int view = 0; view < 3; ++view) {
    SCOPED_TRACE("view " + std::to_string(view));
    Show(view);
    const std::string text = view == 0 ? plain : view == 1 ? escaped : APIString::QR() + "?id=" + Id("NO_SUCH");
    ASSERT_TRUE(WaitScans(text, 4));
    EXPECT_FALSE(controller->IsLockOnQRCode());
    EXPECT_TRUE(manager->enabled());
    EXPECT_FALSE(popups->IsShown());
  }
  // Only the app code whose id was readable reached the session (and opened nothing).
  EXPECT_EQ(session.detected, std::vector<std::string>(session.detected.size(), "NO_SUCH"));
  EXPECT_FALSE(session.detected.empty());
  // One scan at a time, at least half a second apart.
  for (size_t i = 1; i < scans.size(); ++i) EXPECT_GE(scans[i].first - scans[i - 1].first, 0.5f - 1e-3f) << i;
  EXPECT_TRUE(Opener()->opened.empty());
}

TEST_F(QRScanningTest, AnOutsideLinkIsAskedWholeAndBothAnswersResumeScanning) {
  // As printed: a path a parser would tidy up. The question shows it (and OK opens it) as is.
  const std::string link = "https://example.org/events/../events/2026/summer-fair?lang=en&ref=poster-17";
  UseVisionCamera({CodePicture(link)});
  OpenCamera();
  ASSERT_TRUE(WaitOpen(Two()));
  EXPECT_TRUE(controller->IsLockOnQRCode());
  EXPECT_FALSE(manager->enabled());
  const std::string asked = Text(Two());
  EXPECT_NE(asked.find(link), std::string::npos) << asked;
  EXPECT_EQ(asked, PopupScreenManager::PrepareText([&] {
              std::string t = LocalizationManager::GetTranslation("POPUP/EXTERNAL_BROWSER");
              t.replace(t.find("{0}"), 3, link);
              return t;
            }()));
  // Nothing opens while the question is up.
  Settle(2);
  EXPECT_TRUE(Opener()->opened.empty());
  const int resets = session.resets;
  ASSERT_TRUE(Answer(Two(), 1));  // Cancel
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_TRUE(manager->enabled());
  EXPECT_EQ(session.resets, resets + 1);
  EXPECT_TRUE(Opener()->opened.empty());
  // Still in view: asked again; OK opens it and scanning goes on.
  ASSERT_TRUE(WaitOpen(Two()));
  ASSERT_TRUE(Answer(Two(), 0));
  EXPECT_EQ(Opener()->opened, std::vector<std::string>{link});
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_TRUE(manager->enabled());
  EXPECT_EQ(session.resets, resets + 2);
}

TEST_F(QRScanningTest, APreviewOfAStoredCodeIsIgnored) {
  UseVisionCamera({CodePicture(MarkerPreview("MA")), CodePicture(MarkerlessPreview("ML1"))});
  OpenCamera();
  // The markerless list is stored once the markerless kind has been asked for.
  bool listed = false;
  Request::Get(
      MarkerType::MARKERLESS, [&](bool, const std::shared_ptr<ContentEntity>&) { listed = true; },
      [](WebExceptionStatus, const std::string&) {});
  ASSERT_TRUE(engine->RunUntil([&] { return listed; }, 10));
  for (int view = 0; view < 2; ++view) {
    Show(view);
    ASSERT_TRUE(WaitScans(view == 0 ? MarkerPreview("MA") : MarkerlessPreview("ML1"), 3));
    EXPECT_FALSE(popups->IsShown());
    EXPECT_FALSE(controller->IsLockOnQRCode());
  }
  EXPECT_EQ(server->CountRequests("marker/get_preview_marker"), 0u);
}

TEST_F(QRScanningTest, AMarkerPreviewAsksFetchesLoadsItsSetOnceAndTheMarkerIsSeenAfterwards) {
  // The two preview sets fail while the screen opens, so only the previews bring them in.
  ASSERT_TRUE(server->SetFault("file:sets/c3.set", "error:503@1"));
  ASSERT_TRUE(server->SetFault("file:sets/c4.set", "error:503@1"));
  UseVisionCamera({CodePicture(MarkerPreview("PV_M4")), CodePicture(MarkerPreview("PV_M")),
                   vision::MakeReferencePicture(kPreviewSeed)});
  OpenCamera();
  auto tracker = ARCameraTracker::Service();
  ASSERT_FALSE(tracker->HasTrackableSet("3"));
  ASSERT_FALSE(tracker->HasTrackableSet("4"));
  std::vector<std::string> found;
  ARCameraTracker::Instance()->OnTargetFound.Add([&](const Trackable& t) { found.push_back(t.name); });

  // A first preview (client 4), so that the second reply lists two clients.
  ASSERT_TRUE(WaitOpen(Two()));
  EXPECT_EQ(Text(Two()), Term("POPUP/PREVIEW_MARKER"));
  ASSERT_TRUE(Answer(Two(), 0));
  ASSERT_TRUE(WaitOpen(One()));
  EXPECT_EQ(Text(One()), Term("POPUP/PREVIEW_MARKER_COMPLETE"));
  EXPECT_TRUE(tracker->HasTrackableSet("4"));
  ASSERT_TRUE(Answer(One(), 0));
  EXPECT_FALSE(controller->IsLockOnQRCode());

  Show(1);
  ASSERT_TRUE(WaitOpen(Two()));
  EXPECT_EQ(Text(Two()), Term("POPUP/PREVIEW_MARKER"));
  const size_t previews = server->CountRequests("marker/get_preview_marker");
  const size_t downloads = server->CountRequests("content/get_content");
  ASSERT_TRUE(Answer(Two(), 0));
  ASSERT_TRUE(WaitOpen(One()));
  EXPECT_EQ(Text(One()), Term("POPUP/PREVIEW_MARKER_COMPLETE"));
  EXPECT_EQ(server->CountRequests("marker/get_preview_marker"), previews + 1);
  EXPECT_TRUE(tracker->HasTrackableSet("3"));
  // The reply lists both previewed clients; one set download for the scanned code's
  // client, one completion message.
  auto previewed = std::dynamic_pointer_cast<MarkerEntity>(Request::PreviewList(MarkerType::MARKER));
  ASSERT_NE(previewed, nullptr);
  EXPECT_EQ(previewed->MarkerClients.size(), 2u);
  EXPECT_EQ(server->CountRequests("content/get_content"), downloads + 1);
  EXPECT_EQ(Debug::Count("same checksum"), 0u);
  ASSERT_TRUE(Answer(One(), 0));
  Settle(1);
  EXPECT_FALSE(popups->IsShown());
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_TRUE(manager->enabled());

  // The preview is stored now: seen again, it is ignored.
  EXPECT_TRUE(Request::IsContain("PV_M", MarkerType::MARKER));
  const size_t before = ScansOf(MarkerPreview("PV_M"));
  ASSERT_TRUE(WaitScans(MarkerPreview("PV_M"), before + 2));
  EXPECT_FALSE(popups->IsShown());

  // The preview marker itself is recognised in the camera pictures.
  Show(2);
  ASSERT_TRUE(engine->RunUntil([&] { return std::count(found.begin(), found.end(), "img_pv") > 0; }, 30));
}

TEST_F(QRScanningTest, AMarkerlessPreviewAsksFetchesAndConfirms) {
  UseVisionCamera({CodePicture(MarkerlessPreview("PV_ML"))});
  OpenCamera();
  ASSERT_TRUE(WaitOpen(Two()));
  EXPECT_EQ(Text(Two()), Term("POPUP/PREVIEW_MARKERLESS"));
  EXPECT_TRUE(controller->IsLockOnQRCode());
  ASSERT_TRUE(Answer(Two(), 0));
  ASSERT_TRUE(WaitOpen(One()));
  EXPECT_EQ(Text(One()), Term("POPUP/PREVIEW_MARKERLESS_COMPLETE"));
  EXPECT_EQ(server->CountRequests("marker/get_preview_marker"), 1u);
  EXPECT_TRUE(Request::IsPreview("PV_ML", MarkerType::MARKERLESS));
  ASSERT_TRUE(Answer(One(), 0));
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_TRUE(manager->enabled());
}

TEST_F(QRScanningTest, CancellingAPreviewResumesAndAFailedRequestReportsAndResumes) {
  UseVisionCamera({CodePicture(MarkerPreview("PV_M"))});
  OpenCamera();
  ASSERT_TRUE(WaitOpen(Two()));
  ASSERT_TRUE(Answer(Two(), 1));
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_EQ(server->CountRequests("marker/get_preview_marker"), 0u);

  ASSERT_TRUE(server->SetFault("marker/get_preview_marker", "error:500"));
  ASSERT_TRUE(WaitOpen(Two()));
  ASSERT_TRUE(Answer(Two(), 0));
  ASSERT_TRUE(WaitOpen(One()));
  EXPECT_EQ(Text(One()), Term("ERROR/BAD_REQUEST"));
  EXPECT_TRUE(Debug::Contains("[QR Camera] : Error ", LogLevel::Error));
  EXPECT_TRUE(controller->IsLockOnQRCode());
  ASSERT_TRUE(Answer(One(), 0));
  EXPECT_FALSE(controller->IsLockOnQRCode());
  EXPECT_TRUE(manager->enabled());
}

TEST_F(QRScanningTest, ACodeSeenWhileContentIsLockedOrTheTrackerPausedIsIgnored) {
  session.known = {"Q_VIDEO"};
  UseVisionCamera(
      {vision::MakeReferencePicture(999), CodePicture(AppCode("Q_VIDEO")), CodePicture("https://example.org/")});
  OpenCamera();
  Show(2);
  // The session holds a marker: the scanner stops with it.
  session.locked = true;
  session.lockEvent.Raise(true);
  EXPECT_FALSE(manager->enabled());
  const size_t seen = scans.size();
  Settle(3);
  EXPECT_LE(scans.size(), seen + 1);  // at most the one decode already running
  EXPECT_FALSE(popups->IsShown());
  // A result reaching the screen while the marker is held, or the tracker paused, is dropped.
  session.lockEvent.Raise(false);
  session.locked = true;
  ASSERT_TRUE(WaitScans("https://example.org/", ScansOf("https://example.org/") + 3));
  session.locked = false;
  session.paused = true;
  Show(1);
  ASSERT_TRUE(WaitScans(AppCode("Q_VIDEO"), 3));
  EXPECT_FALSE(popups->IsShown());
  EXPECT_TRUE(session.detected.empty());
  EXPECT_FALSE(controller->IsLockOnQRCode());
  session.paused = false;
  ASSERT_TRUE(engine->RunUntil([&] { return !session.detected.empty(); }, 20));
}

TEST_F(QRScanningTest, WithTheQRPreferenceOffNothingIsScanned) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QRCODE_ENABLE, false);
  session.known = {"Q_VIDEO"};
  UseVisionCamera({CodePicture(AppCode("Q_VIDEO"))});
  OpenCamera();
  const bool frameAsBuilt = controller->m_QRFrame->activeSelf();
  Settle(4);
  EXPECT_TRUE(scans.empty());
  EXPECT_FALSE(manager->enabled());
  EXPECT_EQ(Debug::Count("[QR] Decoded"), 0u);
  EXPECT_TRUE(session.detected.empty());
  // The session's lock changes nothing either.
  session.lockEvent.Raise(true);
  session.lockEvent.Raise(false);
  Settle(2);
  EXPECT_TRUE(scans.empty());
  EXPECT_EQ(controller->m_QRFrame->activeSelf(), frameAsBuilt);
}

TEST_F(QRScanningTest, TheControllableTrackersCameraTextureIsReadTooAtAnySize) {
  session.known = {"Q_VIDEO"};
  OpenCamera();
  auto tracker = Controllable();
  ASSERT_NE(tracker, nullptr);
  tracker->SetCameraTexture(CameraWithCode(AppCode("Q_VIDEO")));
  ASSERT_TRUE(engine->RunUntil([&] { return !session.detected.empty(); }, 20));
  EXPECT_EQ(session.detected.back(), "Q_VIDEO");
  // A camera of twice the size, scaled to 640 x 480 before the block is taken.
  tracker->SetCameraTexture(CameraWithCode(AppCode("Q_VIDEO"), 340, 1280, 960));
  session.Close();
  ASSERT_TRUE(engine->RunUntil([&] { return session.detected.size() == 2; }, 20));
  // The block is the middle of the scaled picture.
  EXPECT_EQ(manager->PosX(), 220);
  EXPECT_EQ(manager->PosY(), 140);
  ASSERT_NE(QRCodeManager::ColorBuffer(), nullptr);
  EXPECT_EQ(QRCodeManager::ColorBuffer()->size(), 40000u);
}

TEST_F(QRScanningTest, LeavingTheScreenStopsScanning) {
  UseVisionCamera({CodePicture("just text")});
  OpenCamera();
  ASSERT_TRUE(WaitScans("just text", 1));
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  const size_t seen = scans.size();
  Settle(3);
  EXPECT_LE(scans.size(), seen + 1);
  EXPECT_FALSE(manager->enabled());
}
