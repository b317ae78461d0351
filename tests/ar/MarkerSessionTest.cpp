// The marker session driven as a user would: scanning, the display decision as markers
// come and go, closing and the pause after it, QR, history and campaign opens, the play
// reports, the capture round trip.
#include "MarkerSessionFixture.h"

#include "drivers/ImageDriver.h"
#include "drivers/TransformHelper.h"
#include "engine/Time.h"
#include "library/ContentManager.h"
#include "server/MarkerEntity.h"
#include "stamp/StampManager.h"

using namespace arstage;
using namespace arstage::test;

namespace {

class MarkerSessionTest : public MarkerSessionFixture {};

TEST_F(MarkerSessionTest, AScannedMarkerIsFetchedAndShownOnTheMarker) {
  StartAnalytics();
  ASSERT_NE(OpenCamera(), nullptr);
  EXPECT_TRUE(controller->ServerData() != nullptr);
  std::vector<bool> locks;
  controller->IsLock.Add([&](bool l) { locks.push_back(l); });
  // Scanning: the scan and menu layers, no controls.
  engine->Tick();
  EXPECT_TRUE(controller->m_CanvasScan->activeSelf());
  EXPECT_TRUE(controller->m_CanvasMenu->activeSelf());
  EXPECT_FALSE(controller->m_CanvasMarker->activeSelf());

  size_t downloads = server->CountRequests("content/get_content");
  Show("img_ff", MarkerPose(2, 1, 60));
  ASSERT_TRUE(WaitShown("C_FF"));
  EXPECT_GT(server->CountRequests("content/get_content"), downloads);
  EXPECT_EQ(locks, std::vector<bool>{true});
  EXPECT_EQ(placement->LockedCode, "M_FF");
  EXPECT_EQ(placement->LockedMarkerType, "marker_condition");
  EXPECT_EQ(placement->LockedDriver, controller->m_ImageDriver);
  EXPECT_NE(placement->LockedContentId, 0);
  EXPECT_FALSE(placement->IsFullscreen);
  const ShownContent* shown = Shown("C_FF");
  EXPECT_EQ(shown->marker, "img_ff");
  EXPECT_FALSE(shown->fullScreen);
  EXPECT_TRUE(Debug::Contains("code:M_FF name: Plain picture matrix: False"));
  EXPECT_TRUE(Debug::Contains("name: Plain"));
  EXPECT_TRUE(Debug::Contains("size: (640.0, 480.0)"));

  // The content follows the marker; the image is visible under the content root.
  for (int i = 0; i < 20; ++i) {
    Tracker()->ReportUpdate("img_ff", MarkerPose(2, 1, 60));
    engine->Tick();
  }
  // Seen from the camera, where the marker is (the tracker offsets aside).
  Vector3 p = placement->transform()->position();
  EXPECT_NEAR(p.x, 2, 1);
  EXPECT_NEAR(p.y, 1, 1);
  EXPECT_NEAR(p.z, 60, 0.05);
  auto* image = dynamic_cast<ImageDriver*>(controller->m_ImageDriver);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->gameObject()->activeInHierarchy());
  EXPECT_EQ(image->transform()->parent(), placement->transform());

  // Controls of shown content; the picture may be captured.
  engine->Tick();
  EXPECT_TRUE(controller->m_CanvasMarker->activeSelf());
  EXPECT_FALSE(controller->m_CanvasScan->activeSelf());
  EXPECT_TRUE(controller->m_BtnBack->gameObject()->activeSelf());
  EXPECT_TRUE(controller->m_BtnCapture->gameObject()->activeSelf());
  EXPECT_FALSE(PopupShown());

  // The pick is in the history, and the play was reported.
  auto h = ContentManager::Instance->GetHistory("marker_condition", "M_FF");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->contentData->ContentCode, "C_FF");
  auto reports = Reports("EventMarkerDetected");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].p["marker_code"], "M_FF");
  EXPECT_EQ(reports[0].p["content_code"], "C_FF");
  EXPECT_EQ(reports[0].p["stamp_rally_data"], "");
  EXPECT_EQ(reports[0].p["client_id"], "1");

  // The close button ends the session.
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  EXPECT_FALSE(controller->IsLockOnMarker());
  EXPECT_EQ(locks, (std::vector<bool>{true, false}));
  EXPECT_EQ(Shown("C_FF"), nullptr);
  EXPECT_TRUE(controller->IsTrackerPause());
  engine->Tick();
  EXPECT_TRUE(controller->m_CanvasScan->activeSelf());
  EXPECT_FALSE(controller->m_CanvasMarker->activeSelf());
}

// Leaving the camera screen with the back key while a content is shown on its marker: the
// marker is lost on the way out, which closes the session and starts the pause; the pause
// must not outlive the screen, or no marker would be recognised on the next visit.
TEST_F(MarkerSessionTest, LeavingWhileAContentIsShownLeavesTheTrackerReadyForTheNextVisit) {
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  for (auto [image, content] : {std::pair{"img_ff", "C_FF"}, std::pair{"img_second", "C_SECOND"}}) {
    SCOPED_TRACE(image);
    ASSERT_NE(OpenCamera(), nullptr);
    Show(image);
    ASSERT_TRUE(WaitShown(content));
    EXPECT_TRUE(Tracker()->IsMarkerTracking());
    engine->input().PressBack();
    engine->Tick();
    engine->input().ReleaseBack();
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING, 10));
    EXPECT_EQ(Shown(content), nullptr);
    EXPECT_TRUE(Tracker()->IsMarkerTracking());
    Tracker()->ReportLost(image);
  }
}

// Content flags x tracking, each marker lost and found again.
TEST_F(MarkerSessionTest, TheDisplayTableAsMarkersAreLostAndFoundAgain) {
  ASSERT_NE(OpenCamera(), nullptr);
  struct Row {
    const char* image;
    const char* content;
    bool fullScreen;  // shown full screen while tracked
    bool keptOnLoss;  // lost: kept full screen (else the session closes)
  };
  const Row rows[] = {
      {"img_ff", "C_FF", false, false},
      {"img_fs", "C_FS", false, true},
      {"img_sf", "C_SF", true, false},
      {"img_ss", "C_SS", true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.image);
    Show(r.image);
    ASSERT_TRUE(WaitShown(r.content));
    engine->Tick();
    EXPECT_EQ(placement->IsFullscreen, r.fullScreen);
    EXPECT_EQ(Shown(r.content)->fullScreen, r.fullScreen);

    Lose(r.image);
    if (r.keptOnLoss) {
      EXPECT_TRUE(controller->IsLockOnMarker());
      EXPECT_TRUE(placement->IsFullscreen);
      engine->Tick();
      ASSERT_NE(Shown(r.content), nullptr);
      EXPECT_TRUE(Shown(r.content)->fullScreen);
      // Found again: on-marker content returns to the marker, full-screen content stays.
      Show(r.image);
      engine->Tick();
      EXPECT_EQ(placement->IsFullscreen, r.fullScreen);
      engine->Tick();
      EXPECT_EQ(Shown(r.content)->fullScreen, r.fullScreen);
    } else {
      EXPECT_FALSE(controller->IsLockOnMarker());
      EXPECT_EQ(Shown(r.content), nullptr);
      // Found again: taken once the pause after closing is over, and shown anew.
      Show(r.image);
      ASSERT_TRUE(WaitShown(r.content));
      EXPECT_EQ(placement->IsFullscreen, r.fullScreen);
    }
    ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
    EXPECT_FALSE(controller->IsLockOnMarker());
    Lose(r.image);
    engine->RunFor(2);
  }
}

TEST_F(MarkerSessionTest, ASecondMarkerWhileOneIsLockedChangesNothing) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_ff");
  ASSERT_TRUE(WaitShown("C_FF"));
  size_t downloads = server->CountRequests("content/get_content");
  int locks = 0;
  controller->IsLock.Add([&](bool) { ++locks; });
  Show("img_second");
  engine->RunFor(1);
  Lose("img_second");
  engine->RunFor(1);
  EXPECT_EQ(placement->LockedCode, "M_FF");
  EXPECT_NE(Shown("C_FF"), nullptr);
  EXPECT_EQ(Shown("C_SECOND"), nullptr);
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(server->CountRequests("content/get_content"), downloads);
  EXPECT_EQ(ContentManager::Instance->GetHistory("marker_condition", "M_SECOND"), nullptr);
}

TEST_F(MarkerSessionTest, AfterClosingTheSameMarkerIsIgnoredForOneAndAHalfSecondsThenTaken) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_ff");
  ASSERT_TRUE(WaitShown("C_FF"));
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  const float closed = Time::time();
  EXPECT_TRUE(controller->IsTrackerPause());
  // Still in view, and shown again by hand within the pause: nothing is taken.
  engine->RunFor(0.5);
  Lose("img_ff");
  Show("img_ff");
  engine->RunFor(0.6);
  EXPECT_FALSE(controller->IsLockOnMarker());
  EXPECT_FALSE(controller->OnMarkerDetected("M_FF", false, true));
  EXPECT_FALSE(controller->OnQRCodeDetected("Q1"));
  EXPECT_FALSE(controller->IsLockOnMarker());
  // After the pause the tracker starts again and finds the marker still in view.
  ASSERT_TRUE(engine->RunUntil([&] { return controller->IsLockOnMarker(); }, 3));
  EXPECT_GE(Time::time() - closed, 1.5f);
  EXPECT_FALSE(controller->IsTrackerPause());
  EXPECT_TRUE(WaitShown("C_FF"));
}

TEST_F(MarkerSessionTest, AQrOpenIsAlwaysFullScreenAndClosingClearsThat) {
  ASSERT_NE(OpenCamera(), nullptr);
  // A code nobody knows is refused; the full-screen flag stays until a session closes.
  EXPECT_FALSE(controller->OnQRCodeDetected("NOPE"));
  EXPECT_TRUE(controller->ForceLockScreen());
  EXPECT_TRUE(controller->OnQRCodeDetected("Q1"));
  ASSERT_TRUE(WaitShown("C_Q1"));
  engine->Tick();
  EXPECT_TRUE(placement->IsFullscreen);  // the content itself is not a full-screen one
  EXPECT_FALSE(Shown("C_Q1")->marker.has_value());
  EXPECT_TRUE(Shown("C_Q1")->fullScreen);
  EXPECT_TRUE(controller->IsLockOnMarker());

  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  EXPECT_FALSE(controller->ForceLockScreen());
  engine->RunFor(2);
  Show("img_ff");
  ASSERT_TRUE(WaitShown("C_FF"));
  EXPECT_FALSE(placement->IsFullscreen);
}

TEST_F(MarkerSessionTest, AHistoryOpenOfPlainContentLocksAndClosesAtOnceStayingContentShowsFullScreen) {
  StartAnalytics();
  ASSERT_NE(OpenCamera(), nullptr);
  for (auto [image, content] : {std::pair{"img_ff", "C_FF"}, std::pair{"img_fs", "C_FS"}}) {
    Show(image);
    ASSERT_TRUE(WaitShown(content));
    ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
    Lose(image);
    engine->RunFor(2);
  }
  const size_t detected = Reports("EventMarkerDetected").size();
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));

  // Neither full screen nor staying: opened without tracking, so it closes at once.
  std::vector<bool> locks;
  Debug::Clear();
  ASSERT_NE(OpenCamera(MakeParameters({ParameterType::History, std::string("M_FF"), 0})), nullptr);
  EXPECT_EQ(controller->GetParameterType(), ParameterType::History);
  EXPECT_FALSE(controller->IsLockOnMarker());
  EXPECT_TRUE(Debug::Contains("code:M_FF name: Plain picture matrix: False"));
  EXPECT_TRUE(controller->IsTrackerPause());
  EXPECT_EQ(gm->Parameters, nullptr);
  engine->RunFor(2);
  EXPECT_EQ(Shown("C_FF"), nullptr);
  EXPECT_FALSE(controller->IsTrackerPause());

  // A staying content opened from the history is shown full screen, and reported nowhere.
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  ASSERT_NE(OpenCamera(MakeParameters({ParameterType::History, std::string("M_FS"), 0})), nullptr);
  ASSERT_TRUE(WaitShown("C_FS"));
  engine->Tick();
  EXPECT_TRUE(placement->IsFullscreen);
  EXPECT_FALSE(Shown("C_FS")->marker.has_value());
  EXPECT_EQ(Reports("EventMarkerDetected").size(), detected);

  // A history entry that does not exist: the not-available message, whose button closes.
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  ASSERT_NE(OpenCamera(MakeParameters({ParameterType::History, std::string("M_SECOND"), 0})), nullptr);
  ASSERT_TRUE(WaitPopup());
  EXPECT_EQ(PopupText(), Term("ERROR/NOT_AVAILABLE"));
  ConfirmPopup();
  EXPECT_FALSE(controller->IsLockOnMarker());
}

TEST_F(MarkerSessionTest, AStampOpenShowsTheIntroThenTheContentAndClosingReturnsToTheStampRally) {
  StartAnalytics();
  ASSERT_NE(OpenCamera(), nullptr);
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  ASSERT_TRUE(StampManager::Instance->GetStampData("CAMP", "S1"));

  ASSERT_NE(OpenCamera(MakeParameters({ParameterType::StampData, std::string("S1"), std::string("CAMP"), true})),
            nullptr);
  EXPECT_TRUE(controller->ParameterBackToStampScene());
  EXPECT_EQ(controller->ParameterCampaign(), "CAMP");
  // The intro plays first, with the content's controls hidden.
  ASSERT_TRUE(engine->RunUntil([&] { return placement->IsIntroPlaying(); }, 20));
  EXPECT_TRUE(placement->m_StampVideo->activeSelf());
  EXPECT_EQ(placement->m_CanvasMarker->alpha, 0);
  EXPECT_EQ(Shown("C_S1"), nullptr);
  // Its end marks the stamp; the campaign is complete, so its message comes first.
  ASSERT_TRUE(engine->RunUntil([&] { return popups->m_LongTextPopupLayout->gameObject()->activeSelf(); }, 20));
  EXPECT_FALSE(placement->m_StampVideo->activeSelf());
  EXPECT_TRUE(StampManager::Instance->GetStampData("CAMP", "S1")->IsScanned);
  engine->RunFor(1);
  ASSERT_TRUE(Tap("PopupCanvas/LongTextPopup/Button0"));
  ASSERT_TRUE(WaitShown("C_S1"));
  EXPECT_EQ(placement->m_CanvasMarker->alpha, 1);
  auto* stamp = controller->m_StampController;
  ASSERT_TRUE(engine->RunUntil([&] { return stamp->IsOpen(); }, 5));
  EXPECT_EQ(stamp->CampaignCode(), "CAMP");
  EXPECT_FALSE(stamp->IsAcceptReward());
  // Campaign opens report nothing.
  EXPECT_TRUE(Reports("EventStampScanned").empty());

  engine->RunFor(1);
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_STAMP_RALLY));
  ASSERT_TRUE(gm->LastParameters());
  ASSERT_EQ(gm->LastParameters()->size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(gm->LastParameters()->at(0)), "CAMP");
}

TEST_F(MarkerSessionTest, AScannedStampIsReportedWithItsCampaign) {
  StartAnalytics();
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_s1");
  ASSERT_TRUE(engine->RunUntil([&] { return controller->IsLockOnMarker(); }, 10));
  EXPECT_EQ(placement->LockedCampaignCode, "CAMP");
  // Reported when showing begins, before the intro.
  ASSERT_TRUE(engine->RunUntil([&] { return placement->IsIntroPlaying(); }, 20));
  auto reports = Reports("EventStampScanned");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].p["marker_code"], "S1");
  EXPECT_EQ(reports[0].p["content_code"], "C_S1");
  EXPECT_EQ(reports[0].p["stamp_rally_data"], "CAMP");
  EXPECT_TRUE(Reports("EventMarkerDetected").empty());
  // The intro, the completion message, then the content.
  ASSERT_TRUE(engine->RunUntil([&] { return popups->m_LongTextPopupLayout->gameObject()->activeSelf(); }, 20));
  engine->RunFor(1);
  ASSERT_TRUE(Tap("PopupCanvas/LongTextPopup/Button0"));
  ASSERT_TRUE(WaitShown("C_S1"));
  EXPECT_EQ(Shown("C_S1")->marker, "img_s1");

  // A tap on the stamp's content closes the session and opens the stamp rally.
  TapContent();
  EXPECT_FALSE(controller->IsLockOnMarker());
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_STAMP_RALLY));
  EXPECT_EQ(std::any_cast<std::string>(gm->LastParameters()->at(0)), "CAMP");
}

TEST_F(MarkerSessionTest, UnlockingDuringTheIntroRewindsItAndDropsTheContent) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_s1");
  ASSERT_TRUE(engine->RunUntil([&] { return placement->IsIntroPlaying(); }, 20));
  engine->RunFor(0.5);
  // The controls are hidden while the intro plays: the session is closed from elsewhere
  // (as the loss of a stamp that does not stay, or a failing fetch would close it).
  EXPECT_FALSE(placement->m_CanvasMarker->blocksRaycasts);
  controller->OnCloseButton();
  EXPECT_FALSE(placement->IsIntroPlaying());
  EXPECT_FALSE(placement->m_StampVideo->activeSelf());
  EXPECT_EQ(placement->m_StampVideoPlayer->native().Position(), 0);
  Lose("img_s1");
  engine->RunFor(3);
  EXPECT_EQ(Shown("C_S1"), nullptr);
  EXPECT_FALSE(StampManager::Instance->GetStampData("CAMP", "S1")->IsScanned);
  EXPECT_FALSE(popups->m_LongTextPopupLayout->gameObject()->activeSelf());
}

TEST_F(MarkerSessionTest, CaptureShareAndBackReopenTheSameContentAtTheStoredFrame) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_vstay");
  ASSERT_TRUE(WaitShown("C_VSTAY"));
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  Lose("img_vstay");
  engine->RunFor(2);
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));

  ASSERT_NE(OpenCamera(MakeParameters({ParameterType::History, std::string("M_VSTAY"), 0})), nullptr);
  ASSERT_TRUE(WaitShown("C_VSTAY"));
  auto* video = dynamic_cast<VideoDriver*>(controller->m_VideoDriver);
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return video->Player->native().Position() > 30; }, 20));
  ASSERT_TRUE(video->Player->isPlaying());

  // The capture button stores what re-opens this content; the capture opens the share
  // screen with a push, as the capture controller does.
  ASSERT_TRUE(controller->m_BtnCapture->gameObject()->activeInHierarchy());
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnCapture"));
  ParameterList stored = gm->LastParameters();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ(std::any_cast<ParameterType>(stored->at(0)), ParameterType::History);
  EXPECT_EQ(std::any_cast<std::string>(stored->at(1)), "M_VSTAY");
  const int frame = std::any_cast<int32_t>(stored->at(2));
  EXPECT_GT(frame, 30);
  gm->LoadSceneWithParameters(GlobalManager::SCENE_SHARE, true, false, MakeParameters({}));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SHARE));
  EXPECT_EQ(Shown("C_VSTAY"), nullptr);

  gm->LoadPreviousScene();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  ASSERT_NE(WaitSession(), nullptr);
  EXPECT_EQ(controller->GetParameterType(), ParameterType::History);
  EXPECT_EQ(controller->ParameterFrame(), frame);
  ASSERT_TRUE(WaitShown("C_VSTAY"));
  video = dynamic_cast<VideoDriver*>(controller->m_VideoDriver);
  // Played on from the stored frame, not from the start.
  ASSERT_TRUE(engine->RunUntil([&] { return video->Player->native().Position() > 0; }, 20));
  const int64_t position = video->Player->native().Position();
  EXPECT_GE(position, frame);
  EXPECT_LT(position, frame + 25);
}

TEST_F(MarkerSessionTest, ScannedMarkersWithoutNetworkComeOnlyFromTheHistoryAndAreNotAvailable) {
  ASSERT_NE(OpenCamera(), nullptr);
  Show("img_ff");
  ASSERT_TRUE(WaitShown("C_FF"));
  ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
  Lose("img_ff");
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));

  std::dynamic_pointer_cast<ControllableReachability>(engine->services().reachability)->value = 0;
  ASSERT_NE(OpenCamera(), nullptr);
  EXPECT_EQ(controller->ServerData(), nullptr);
  Show("img_second");  // never played: ignored
  engine->RunFor(1);
  EXPECT_FALSE(PopupShown());
  EXPECT_FALSE(controller->IsLockOnMarker());
  Show("img_ff");  // known from the history, but nothing to show without the server
  ASSERT_TRUE(WaitPopup());
  EXPECT_EQ(PopupText(), Term("ERROR/NOT_AVAILABLE"));
  EXPECT_FALSE(controller->IsLockOnMarker());
  ConfirmPopup();
}

// Back from the floor to scanning, by the back key or straight to the marker screen as the
// menu's scan entry goes, with the tracker camera on throughout: markers are tracked
// again and a marker that comes into view shows its content on it.
TEST_F(MarkerSessionTest, BackFromTheMarkerlessScreenMarkersAreTrackedAgain) {
  struct Way {
    const char* name;
    bool backKey;
    const char* image;
    const char* content;
  } ways[] = {{"back key", true, "img_ff", "C_FF"}, {"straight to the marker screen", false, "img_fs", "C_FS"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_NE(OpenCamera(), nullptr);
    ASSERT_TRUE(controller->ServerData());
    // A picture of the server's, fetched into the cache, then shown on the floor.
    const ContentEntity& markers = *controller->ServerData();
    std::shared_ptr<ContentData> content = markers["M_SECOND"]->ContentData->front();
    const std::string path = CachedPath("M_SECOND", content, 30);
    ASSERT_FALSE(path.empty());
    gm->LoadSceneWithParameters(
        GlobalManager::SCENE_MARKERLESS_CAM, true, false,
        MakeParameters({std::string("image"), std::string("ML_FLOOR"), content, path, std::string("Floor"), false,
                        int64_t{0}, std::string(MarkerType::MARKERLESS)}));
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_CAM, 5));
    ASSERT_TRUE(WaitShown("C_SECOND"));
    EXPECT_FALSE(Shown("C_SECOND")->marker.has_value());
    EXPECT_EQ(Tracker()->GetTrackingMethod(), TrackingMethod::Markerless);
    EXPECT_TRUE(Tracker()->IsMarkerlessTracking());

    if (way.backKey) {
      engine->input().PressBack();
      engine->Tick();
      engine->input().ReleaseBack();
    } else {
      gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false);
    }
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 5));
    ASSERT_NE(WaitSession(), nullptr);
    EXPECT_EQ(Shown("C_SECOND"), nullptr);
    EXPECT_TRUE(Tracker()->IsRunning());
    EXPECT_EQ(Tracker()->GetTrackingMethod(), TrackingMethod::Marker);
    EXPECT_TRUE(Tracker()->IsMarkerTracking());
    EXPECT_FALSE(Tracker()->IsMarkerlessTracking());
    Show(way.image, MarkerPose(1, 0, 60));
    ASSERT_TRUE(WaitShown(way.content));
    EXPECT_EQ(Shown(way.content)->marker, way.image);
    for (int i = 0; i < 10; ++i) {
      Tracker()->ReportUpdate(way.image, MarkerPose(1, 0, 60));
      engine->Tick();
    }
    EXPECT_NEAR(placement->transform()->position().z, 60, 0.5);

    ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
    Lose(way.image);
    gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  }
}

}  // namespace
