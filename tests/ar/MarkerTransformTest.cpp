// The content root on its own: a camera, the root with a recording driver, and the
// tracker service the placement asks about the front camera.
#include <gtest/gtest.h>

#include "ar/MarkerTransform.h"
#include "ar/tracker/ARCameraTracker.h"
#include "drivers/TransformHelper.h"
#include "drivers/VideoPlayer.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/ShownContent.h"
#include "engine/Time.h"
#include "platform/tracker/ControllableTracker.h"
#include "support/RecordingDriver.h"

using namespace arstage;

namespace {

void ExpectVec(Vector3 got, Vector3 want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

void ExpectRot(Quaternion got, Quaternion want, float tol = 1e-4f) {
  EXPECT_NEAR(std::fabs(Quaternion::Dot(got, want)), 1.0f, tol)
      << ToString(got.EulerAngles()) << " vs " << ToString(want.EulerAngles());
}

DriverEntity Entity(const char* code, const char* type = "video", int fit = 1,
                    std::optional<std::string> anchor = "0") {
  auto c = std::make_shared<ContentData>();
  c->ContentCode = code;
  c->Type = type;
  c->FitContentType = fit;
  c->AnchorType = std::move(anchor);
  return DriverEntity("M1", "Marker", {640, 480}, c, "/nowhere", true, false, false, false);
}

const DriverLoadedValues kVideoPose{{90, -90, 90}, {24, 1, 32}, {90, 0, 0}, 10};

class MarkerTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<Engine>();
    tracker = std::make_shared<ControllableTracker>();
    engine->services().Set<TrackerService>(tracker);
    SceneManager::Register("test", 1, [this](Scene&) {
      GameObject* cam = GameObject::Create("ARCamera");
      cam->AddComponent<Camera>();
      // As on the camera screens: the root in the camera's sensor space.
      GameObject* space = GameObject::Create("SensorSpace");
      space->transform()->localRotation = MarkerTransform::SensorSpaceRotation();
      GameObject* root = GameObject::Create("ContentRoot", space->transform());
      placement = root->AddComponent<MarkerTransform>();
      driver = GameObject::Create("Driver", root->transform())->AddComponent<RecordingDriver>();
    });
    ASSERT_NE(SceneManager::LoadSceneImmediate("test"), nullptr);
    engine->Tick();
  }
  void TearDown() override {
    ShownContents::Clear();
    engine.reset();
  }
  // Locks and shows; the driver reports its pose at once.
  void LockAndShow(const DriverEntity& e, bool fullscreen, DriverLoadedValues pose = kVideoPose) {
    placement->Lock(driver, "M1", "marker_condition", 7, std::nullopt);
    placement->IsFullscreen = fullscreen;
    driver->reportOnShow = pose;
    placement->Show(
        e, [this] { ++finished; }, [this] { ++clicks; }, [](const std::string&) {}, [this] { ++logged; });
  }
  // The pose the full-screen arithmetic gives for the projection seen from the sensor space.
  Vector3 Expected(DeviceOrientation o, Vector3& rotation) {
    Matrix4x4 m =
        Camera::main()->projectionMatrix() * Matrix4x4::TRS({}, MarkerTransform::SensorSpaceRotation(), {1, 1, 1});
    EXPECT_NEAR(m[0], 0, 1e-5);  // the focal terms are off the diagonal there
    float a = m[4], b = m[1], cw = 0;
    if (o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight) {
      std::swap(a, b);
      cw = o == DeviceOrientation::LandscapeLeft ? -1 : 1;
    }
    if (o == DeviceOrientation::PortraitUpsideDown) cw = 2;
    Vector3 p;
    Quaternion q;
    TransformHelper::SetFullScreenPosition(a, b, cw, placement->GetFittingType(), kVideoPose.localRotation,
                                           kVideoPose.localScale, kVideoPose.orientation, kVideoPose.multiply, p, q);
    rotation = kVideoPose.localRotation + kVideoPose.orientation * cw;
    return p;
  }

  std::unique_ptr<Engine> engine;
  std::shared_ptr<ControllableTracker> tracker;
  MarkerTransform* placement = nullptr;
  RecordingDriver* driver = nullptr;
  int finished = 0, clicks = 0, logged = 0;
};

TEST_F(MarkerTransformTest, ShowRunsTheStepsInOrderOnceAndReportsTheContent) {
  LockAndShow(Entity("C1"), false);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(placement->IsShown);
  ASSERT_GE(driver->calls.size(), 2u);
  EXPECT_EQ(driver->calls[0], "AddListener");
  EXPECT_EQ(driver->calls[1], "Show");
  ASSERT_EQ(ShownContents::All().size(), 1u);
  EXPECT_EQ(ShownContents::All()[0].content, "C1");
  EXPECT_FALSE(ShownContents::All()[0].fullScreen);

  // Shown already: a second Show is ignored.
  placement->Show(
      Entity("C2"), [this] { ++finished; }, nullptr, nullptr, [this] { ++logged; });
  EXPECT_EQ(driver->shows, 1);
  EXPECT_EQ(logged, 1);

  // The tap reaches the content's action, and nothing after unlocking.
  EXPECT_TRUE(driver->Tap());
  placement->Click();
  EXPECT_EQ(clicks, 2);
  placement->Unlock();
  placement->Click();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(placement->IsLock());
  EXPECT_EQ(placement->LockedDriver, driver);  // still names the last driver
  EXPECT_EQ(placement->LockedContentId, 0);
  EXPECT_EQ(driver->hides, 1);
  EXPECT_TRUE(ShownContents::All().empty());
}

TEST_F(MarkerTransformTest, ALateReportForAnEndedLockIsDropped) {
  placement->Lock(driver, "M1", "marker_condition", 7, std::nullopt);
  placement->Show(
      Entity("C1"), [this] { ++finished; }, nullptr, nullptr, nullptr);
  placement->Unlock();
  placement->Lock(driver, "M2", "marker_condition", 8, std::nullopt);
  // The driver of the first showing answers late (a real driver would have dropped it).
  driver->Loaded(kVideoPose);
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(ShownContents::All().empty());
}

TEST_F(MarkerTransformTest, TrackingMovesTowardsThePoseOnUnscaledTimeAndMirrorsForTheFrontCamera) {
  LockAndShow(Entity("C1"), false);
  Trackable t{"img", {0.1f, 0.2f, 1.0f}, Quaternion::Euler(-90, 10, 0)};
  // In the sensor space the camera is turned a quarter: the tracker's (x, y) is (y, -x)
  // there, and the marker's frame is turned about its face.
  Pose local = placement->ToPlacementSpace(t);
  ExpectVec(local.position, {0.2f, -0.1f, 1.0f});
  ExpectRot(placement->transform()->parent()->rotation() * local.orientation,
            t.orientation * MarkerTransform::MARKER_FRAME_TURN);

  Time::set_timeScale(0);  // the approach keeps going while the game's time stands
  engine->Tick();
  placement->transform()->localPosition = {};
  placement->OnTracking("M1", t);
  const float f = Time::unscaledDeltaTime() * placement->MoveSpeed;
  ASSERT_GT(f, 0);
  Vector3 target{0.2f - TransformHelper::TRACKER_ERROR_X, -0.1f - TransformHelper::TRACKER_ERROR_Y, 1.0f};
  ExpectVec(placement->transform()->localPosition, target * f);
  EXPECT_EQ(driver->unpins, 1);
  for (int i = 0; i < 30; ++i) {
    engine->Tick();
    placement->OnTracking("M1", t);
  }
  ExpectVec(placement->transform()->localPosition, target);
  ExpectRot(placement->transform()->localRotation, local.orientation);
  ExpectVec(placement->transform()->localScale, {1, 1, 1});
  // Seen from the camera the content sits on the marker, the offsets aside.
  ExpectVec(placement->transform()->position(), t.position, 0.02f);

  // Another code, or full screen: not moved.
  placement->OnTracking("M9", Trackable{"x", {5, 5, 5}, {}});
  placement->IsFullscreen = true;
  placement->OnTracking("M1", Trackable{"x", {5, 5, 5}, {}});
  ExpectVec(placement->transform()->localPosition, target);
  placement->IsFullscreen = false;

  tracker->SetFrontCamera(true);
  for (int i = 0; i < 40; ++i) {
    engine->Tick();
    placement->OnTracking("M1", t);
  }
  ExpectVec(placement->transform()->localPosition,
            {-0.2f - TransformHelper::TRACKER_ERROR_X, -0.1f - TransformHelper::TRACKER_ERROR_Y, 1.0f});
  Vector3 e = local.orientation.EulerAngles();
  ExpectRot(placement->transform()->localRotation, Quaternion::Euler(e.x, -e.y, 180 - e.z));
  ExpectVec(placement->transform()->localScale, {1, -1, -1});
  Time::set_timeScale(1);
}

TEST_F(MarkerTransformTest, FullScreenPoseFollowsTheAllowedOrientation) {
  LockAndShow(Entity("C1"), true);
  engine->input().SetDeviceOrientation(DeviceOrientation::Portrait);
  engine->RunFrames(120);
  Vector3 rot;
  Vector3 want = Expected(DeviceOrientation::Portrait, rot);
  ExpectVec(placement->FullscreenPosition(), want);
  ExpectVec(placement->transform()->localPosition, want, 1e-3f);
  ExpectRot(placement->transform()->localRotation, Quaternion::Euler(rot));
  EXPECT_EQ(driver->lastOrientation, DeviceOrientation::Portrait);
  EXPECT_TRUE(ShownContents::All().at(0).fullScreen);

  // Turning to landscape left: clockwise -1, focal terms swapped, turned by -1 x orientation.
  engine->input().SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
  engine->RunFrames(120);
  want = Expected(DeviceOrientation::LandscapeLeft, rot);
  ExpectVec(placement->FullscreenPosition(), want);
  ExpectRot(placement->FullscreenRotation(), Quaternion::Euler(rot));
  ExpectRot(placement->transform()->localRotation, Quaternion::Euler(rot), 1e-3f);
  EXPECT_EQ(driver->lastOrientation, DeviceOrientation::LandscapeLeft);

  // Lying flat keeps the last pose.
  engine->input().SetDeviceOrientation(DeviceOrientation::FaceUp);
  engine->RunFrames(5);
  EXPECT_EQ(placement->LastOrientation(), DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(driver->lastOrientation, DeviceOrientation::LandscapeLeft);
}

TEST_F(MarkerTransformTest, OrientationPermissionTable) {
  using D = DeviceOrientation;
  struct Row {
    const char* anchor;
    D last, in, out;
  };
  const Row rows[] = {
      {"0", D::Unknown, D::FaceUp, D::Portrait},  // flat the first time: portrait
      {"0", D::LandscapeRight, D::FaceDown, D::LandscapeRight},
      {"0", D::Unknown, D::LandscapeLeft, D::LandscapeLeft},
      {"2", D::Unknown, D::LandscapeLeft, D::Portrait},
      {"2", D::PortraitUpsideDown, D::LandscapeRight, D::PortraitUpsideDown},
      {"2", D::Unknown, D::PortraitUpsideDown, D::PortraitUpsideDown},
      {"1", D::Unknown, D::Portrait, D::LandscapeLeft},  // upright: stays in landscape left
      {"1", D::LandscapeRight, D::PortraitUpsideDown, D::LandscapeRight},
      {"1", D::Unknown, D::LandscapeRight, D::LandscapeRight},
      {"7", D::Unknown, D::FaceUp, D::FaceUp},  // an unknown rule lets everything through
      {"not a number", D::Unknown, D::FaceUp, D::Portrait},
  };
  for (const Row& r : rows) {
    placement->Unlock();
    LockAndShow(Entity("C1", "video", 1, std::string(r.anchor)), true);
    if (r.last != D::Unknown) placement->UpdateOrientation(r.last);
    EXPECT_EQ(placement->OrientationPermission(r.in), r.out) << r.anchor << " " << int(r.last) << " " << int(r.in);
  }
}

TEST_F(MarkerTransformTest, FullScreenOnlyWhileLockedAndTheDriverPinnedEveryFrame) {
  LockAndShow(Entity("C1"), true);
  int before = driver->pins;
  engine->RunFrames(3);
  EXPECT_EQ(driver->pins, before + 3);
  placement->Unlock();
  ExpectVec(placement->FullscreenPosition(), {0, 0, 0});
  before = driver->pins;
  engine->RunFrames(3);
  EXPECT_EQ(driver->pins, before);
}

// The stamp intro with a real clip: the content waits for its end, and an unlock during
// it rewinds the video and drops the pending content.
class StampIntroTest : public MarkerTransformTest {
 protected:
  void SetUp() override {
    MarkerTransformTest::SetUp();
    GameObject* video = GameObject::Create("StampVideo", placement->transform());
    video->AddComponent<MeshRenderer>();
    player = video->AddComponent<VideoPlayer>();
    player->native().Load(std::string(ARSTAGE_SOURCE_DIR) + "/assets/stamp/stamp-intro.mp4");
    video->SetActive(false);
    placement->m_StampVideo = video;
    placement->m_StampVideoPlayer = player;
    controls = GameObject::Create("Controls")->AddComponent<CanvasGroup>();
    placement->m_CanvasMarker = controls;
    engine->Tick();
  }
  VideoPlayer* player = nullptr;
  CanvasGroup* controls = nullptr;
};

TEST_F(StampIntroTest, WithoutAStampStoreTheCampaignCheckFailsAndTheContentShowsAtOnce) {
  // No stamp store: the content is not known as a stamp of the campaign.
  placement->Lock(driver, "S1", "marker_condition", 3, std::string("CAMP"));
  driver->reportOnShow = kVideoPose;
  placement->Show(
      Entity("C1"), [this] { ++finished; }, nullptr, nullptr, nullptr);
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(placement->IsIntroPlaying());
  EXPECT_FALSE(placement->m_StampVideo->activeSelf());
}

TEST_F(StampIntroTest, SetUIFollowsItsArgument) {
  placement->SetUI(false);
  EXPECT_EQ(controls->alpha, 0);
  EXPECT_FALSE(controls->interactable);
  placement->SetUI(true);
  EXPECT_EQ(controls->alpha, 1);
  EXPECT_TRUE(controls->interactable);
}

}  // namespace
