// The camera switch and the scan bar of the camera screens, on a screen of their own with
// the controllable tracker (the camera count is the device's).
#include <gtest/gtest.h>

#include "ar/tracker/ARCameraTracker.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UIBuilder.h"
#include "platform/tracker/ControllableTracker.h"
#include "qr/ScanAnimation.h"
#include "qr/SwithCamera.h"
#include "scenes/QRScreen.h"

using namespace arstage;

namespace {

class CameraScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    tracker = std::make_shared<ControllableTracker>();
    engine.services().Set<TrackerService>(tracker);
    SceneManager::Register("camera", 1, [this](Scene&) {
      GameObject* cam = GameObject::Create("ARCamera");
      cam->AddComponent<ARCameraTracker>();
      GameObject* canvas = ui::MakeCanvas("Canvas", 0);
      parts = AddScanBarAndCameraSwitch(canvas->transform());
      // A linear sweep of one second: easy positions to check.
      parts.scan->m_Speed = 1;
      parts.scan->m_AnimCurve = [](float t) { return t; };
      parts.scan->m_EffCurve = [](float t) { return t; };
      root = canvas;
    });
    scene = SceneManager::LoadSceneImmediate("camera");
    SceneManager::SetActiveScene(scene);
    engine.Tick();
  }
  Transform* Bar() { return parts.scan->m_ImageBar->transform(); }
  Vector3 Top() { return parts.scan->m_TopPosition->transform()->localPosition; }
  Vector3 Bottom() { return parts.scan->m_BottomPosition->transform()->localPosition; }
  Transform* Glow(int i) { return Bar()->GetChild(i); }

  Engine engine;
  std::shared_ptr<ControllableTracker> tracker;
  QRScreenParts parts;
  GameObject* root = nullptr;
  Scene* scene = nullptr;
};

}  // namespace

TEST_F(CameraScreenTest, TwoCamerasAlternateAndTheLastOneIsTheFrontOne) {
  tracker->SetCameraCount(2);
  GameObject* effect = parts.switcher->m_ImageEffect;
  EXPECT_FALSE(effect->activeSelf());  // hidden on the first frame
  parts.switcher->SwitchCameraDevice();
  EXPECT_EQ(tracker->CurrentCamera(), 1);
  EXPECT_TRUE(tracker->IsFrontCamera());
  EXPECT_TRUE(effect->activeSelf());
  engine.RunFor(0.9);
  EXPECT_TRUE(effect->activeSelf());
  engine.RunFor(0.2);
  EXPECT_FALSE(effect->activeSelf());
  parts.switcher->SwitchCameraDevice();
  EXPECT_EQ(tracker->CurrentCamera(), 0);
  EXPECT_FALSE(tracker->IsFrontCamera());
  EXPECT_EQ(parts.switcher->CurrentIndex(), 0);
}

TEST_F(CameraScreenTest, OneCameraIsAlwaysCameraZeroAndCountsAsTheFrontOne) {
  tracker->SetCameraCount(1);
  for (int i = 0; i < 3; ++i) {
    parts.switcher->SwitchCameraDevice();
    EXPECT_EQ(tracker->CurrentCamera(), 0);
    EXPECT_TRUE(tracker->IsFrontCamera());
    EXPECT_EQ(parts.switcher->CurrentIndex(), 0);
  }
}

TEST_F(CameraScreenTest, NoCameraOnlyCountsUpAndTheTrackerRefusesTheIndex) {
  tracker->SetCameraCount(0);
  parts.switcher->SwitchCameraDevice();
  parts.switcher->SwitchCameraDevice();
  EXPECT_EQ(parts.switcher->CurrentIndex(), 2);
  EXPECT_TRUE(tracker->IsFrontCamera());
  EXPECT_TRUE(Debug::Contains("there is no camera 2", LogLevel::Error));
}

TEST_F(CameraScreenTest, LeavingOnTheFrontCameraReturnsToCameraZero) {
  tracker->SetCameraCount(2);
  parts.switcher->SwitchCameraDevice();
  ASSERT_TRUE(tracker->IsFrontCamera());
  parts.switcher->gameObject()->SetActive(false);
  EXPECT_EQ(tracker->CurrentCamera(), 0);
  EXPECT_FALSE(tracker->IsFrontCamera());
  // The index is kept: the next switch from this screen goes on from it.
  EXPECT_EQ(parts.switcher->CurrentIndex(), 1);
  parts.switcher->gameObject()->SetActive(true);
  parts.switcher->SwitchCameraDevice();
  EXPECT_EQ(tracker->CurrentCamera(), 0);
  // On the rear camera, leaving switches nothing.
  tracker->SwitchCamera(1);
  parts.switcher->gameObject()->SetActive(false);
  EXPECT_EQ(tracker->CurrentCamera(), 1);
}

TEST_F(CameraScreenTest, TheBarSweepsDownThenUpWithTheGlowOfItsDirection) {
  ScanAnimation* scan = parts.scan;
  EXPECT_TRUE(scan->IsAnimationLoop());
  EXPECT_EQ(scan->RunningLoops(), 1);
  // Halfway down: the bar between the marks, the down glow half grown, the up one flat.
  engine.RunFor(0.5);
  const float mid = (Top().y + Bottom().y) / 2;
  EXPECT_NEAR(Bar()->localPosition.y, mid, (Top().y - Bottom().y) * 0.05f);
  EXPECT_NEAR(Glow(0)->localScale.y, 0.5f, 0.05f);
  EXPECT_FLOAT_EQ(Glow(1)->localScale.y, 0);
  EXPECT_TRUE(scan->IsAnimationRunningDown());
  // At the bottom it turns; going up, the up glow grows and the down one stays as it was.
  engine.RunFor(0.6);
  EXPECT_FALSE(scan->IsAnimationRunningDown());
  EXPECT_NEAR(Glow(0)->localScale.y, 1, 0.05f);
  engine.RunFor(0.5);
  EXPECT_GT(Glow(1)->localScale.y, 0.3f);
  EXPECT_NEAR(Glow(0)->localScale.y, 1, 0.05f);
  EXPECT_GT(Bar()->localPosition.y, mid - (Top().y - Bottom().y) * 0.2f);
  engine.RunFor(0.6);
  EXPECT_TRUE(scan->IsAnimationRunningDown());
  EXPECT_EQ(scan->RunningLoops(), 1);
}

TEST_F(CameraScreenTest, StoppingHidesTheBarAndQuickRestartsRunOneSweepFromTheTop) {
  ScanAnimation* scan = parts.scan;
  engine.RunFor(1.3);  // on the way up
  ASSERT_FALSE(scan->IsAnimationRunningDown());
  scan->gameObject()->SetActive(false);
  EXPECT_FALSE(scan->IsAnimationLoop());
  EXPECT_TRUE(scan->IsAnimationRunningDown());
  EXPECT_EQ(Bar()->localPosition, Vector3(0, 4000, 0));
  EXPECT_EQ(Glow(0)->localScale, Vector3(1, 0, 1));
  EXPECT_EQ(Glow(1)->localScale, Vector3(1, 0, 1));
  EXPECT_EQ(scan->RunningLoops(), 0);
  for (int i = 0; i < 3; ++i) {
    scan->gameObject()->SetActive(true);
    scan->gameObject()->SetActive(false);
  }
  scan->gameObject()->SetActive(true);
  scan->StartScan();  // a call from the screen as well
  engine.RunFrames(2);
  EXPECT_EQ(scan->RunningLoops(), 1);
  EXPECT_TRUE(scan->IsAnimationRunningDown());
  EXPECT_LT(Bar()->localPosition.y, Top().y + 1);
  EXPECT_GT(Bar()->localPosition.y, Top().y - (Top().y - Bottom().y) * 0.1f);
  scan->StopScanAnim();
  EXPECT_EQ(scan->RunningLoops(), 0);
  engine.RunFrames(3);
  EXPECT_EQ(Bar()->localPosition, Vector3(0, 4000, 0));
}
