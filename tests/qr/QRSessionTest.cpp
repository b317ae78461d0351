// QR codes with the marker camera screen's own session controller: the app's code opens
// its content full screen through the session, a code in view while the session holds a
// marker is ignored, and a previewed marker is then recognised and opened.
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "engine/ShownContent.h"
#include "qr/QRScreenFixture.h"

using namespace arstage;
using namespace arstage::qrtest;

class QRSessionTest : public QRScreenFixture {
 protected:
  void SetUp() override {
    standIn = false;
    QRScreenFixture::SetUp();
  }
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    session_ = FindObjectOfType<MarkerController>(true);
    ASSERT_NE(session_, nullptr);
    placement_ = FindObjectOfType<MarkerTransform>(true);
    ASSERT_NE(placement_, nullptr);
  }
  static const ShownContent* Shown(const std::string& content) {
    for (const auto& e : ShownContents::All())
      if (e.content == content) return &e;
    return nullptr;
  }
  bool WaitShown(const std::string& content, double timeout = 30) {
    return engine->RunUntil([&] { return Shown(content) != nullptr; }, timeout);
  }
  MarkerController* session_ = nullptr;
  MarkerTransform* placement_ = nullptr;
};

TEST_F(QRSessionTest, TheAppsCodeOpensItsContentFullScreenAndClosingItResumesScanning) {
  UseVisionCamera({CodePicture(AppCode("Q_VIDEO")), vision::MakeReferencePicture(999)});
  Open();
  ASSERT_TRUE(WaitShown("CQ"));
  EXPECT_TRUE(Shown("CQ")->fullScreen);
  EXPECT_FALSE(Shown("CQ")->marker.has_value());
  EXPECT_EQ(placement_->LockedCode, std::optional<std::string>("Q_VIDEO"));
  EXPECT_TRUE(placement_->IsFullscreen);
  EXPECT_TRUE(session_->IsLockOnMarker());
  EXPECT_TRUE(controller->IsLockOnQRCode());
  EXPECT_FALSE(manager->enabled());
  // The user closes it with the code out of view: scanning is back, nothing reopens.
  Show(1);
  // Pictures of the code already on their way are processed first.
  const uint64_t shown = vision->ProcessedFrames();
  ASSERT_TRUE(engine->RunUntil([&] { return vision->ProcessedFrames() >= shown + 10; }, 60))
      << "the camera pictures already on their way were not all processed";
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  ASSERT_TRUE(engine->RunUntil([&] { return !session_->IsLockOnMarker() && Shown("CQ") == nullptr; }, 5));
  ASSERT_TRUE(engine->RunUntil([&] { return manager->enabled() && !controller->IsLockOnQRCode(); }, 5));
  Settle(3);
  EXPECT_EQ(Shown("CQ"), nullptr);
  // Back in view, it opens again.
  Show(0);
  ASSERT_TRUE(WaitShown("CQ"));
}

TEST_F(QRSessionTest, ACodeInViewWhileTheSessionHoldsAMarkerIsIgnored) {
  Open();
  auto tracker = Controllable();
  ASSERT_NE(tracker, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return session_->IsInitialized(); }, 10));
  ASSERT_TRUE(tracker->ReportFound("img_ma", Pose{Vector3(0, 0, 60), Quaternion::Euler(-90, 0, 0)}));
  ASSERT_TRUE(WaitShown("CA"));
  ASSERT_TRUE(session_->IsLockOnMarker());
  EXPECT_FALSE(manager->enabled());
  // The camera now shows an app code and a link beside the held marker.
  tracker->SetCameraTexture(CameraWithCode(AppCode("Q_VIDEO")));
  Settle(3);
  tracker->SetCameraTexture(CameraWithCode("https://example.org/"));
  Settle(3);
  EXPECT_EQ(Shown("CQ"), nullptr);
  EXPECT_NE(Shown("CA"), nullptr);
  EXPECT_EQ(placement_->LockedCode, std::optional<std::string>("MA"));
  EXPECT_FALSE(popups->IsShown());
  EXPECT_TRUE(scans.empty());
}

TEST_F(QRSessionTest, APreviewedMarkerIsRecognisedAndOpensAfterwards) {
  ASSERT_TRUE(server->SetFault("file:sets/c3.set", "error:503@1"));
  UseVisionCamera({CodePicture(MarkerPreview("PV_M")), vision::MakeReferencePicture(kPreviewSeed)});
  Open();
  ASSERT_FALSE(ARCameraTracker::Service()->HasTrackableSet("3"));
  ASSERT_TRUE(WaitOpen(Two()));
  EXPECT_EQ(Text(Two()), Term("POPUP/PREVIEW_MARKER"));
  ASSERT_TRUE(Answer(Two(), 0));
  ASSERT_TRUE(WaitOpen(One()));
  EXPECT_EQ(Text(One()), Term("POPUP/PREVIEW_MARKER_COMPLETE"));
  EXPECT_TRUE(ARCameraTracker::Service()->HasTrackableSet("3"));
  ASSERT_TRUE(Answer(One(), 0));
  // The preview marker in view: the session finds it and shows its content on it.
  Show(1);
  ASSERT_TRUE(WaitShown("CPV"));
  EXPECT_EQ(Shown("CPV")->marker, std::optional<std::string>("img_pv"));
  EXPECT_EQ(placement_->LockedCode, std::optional<std::string>("PV_M"));
}
