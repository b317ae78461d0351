// The markerless camera screen as the content browser opens it: cached files of every
// kind shown on the floor, the tap hint, full-screen content, the return from a capture,
// the tracker switched to markerless tracking, and the failures.
#include <cmath>

#include "ar/FloorScale.h"
#include "ar/MarkerTransform.h"
#include "ar/MarkererlessEvents.h"
#include "ar/MarkerlessController.h"
#include "ar/MarkerlessItem.h"
#include "ar/TouchControl.h"
#include "ar/TrackerController.h"
#include "ar/tracker/ARCameraTracker.h"
#include "drivers/VideoDriver.h"
#include "engine/ShownContent.h"
#include "engine/UIBuilder.h"
#include "platform/archive/ZipWriter.h"
#include "platform/tracker/ControllableTracker.h"
#include "ui/ActivatedScript.h"
#include "server/ContentEntity.h"
#include "support/FloorScreenFixture.h"
#include "support/Lookup.h"

namespace arstage::test {
namespace {

// Builds the test content on the first call and hands back the same directory afterwards: the
// static path is empty only until then. The tests of one process therefore share these files, so a
// test that changed or removed one would affect those running after it.
const fs::path& MarkerlessContent() {
  static fs::path dir;
  if (!dir.empty()) return dir;
  dir = arstage::testing::TempDir("markerless");
  // The manifest below also names media/blue.png, media/clip.mp4 and media/tone.m4a, which none of
  // the later writes create, so they have to come from this call.
  WriteFloorMedia(dir, 8, 4);
  arstage::testing::WriteFile(dir / "media/hello.txt", "hello from the floor\n");
  arstage::testing::WriteFile(dir / "media/link.txt", "https://example.org/floor");
  // The file exists and has a picture's extension, so the item downloads like the others and fails
  // only when its bytes are read as an image.
  arstage::testing::WriteFile(dir / "media/broken.png", "this is not a picture");
  {
    // A zipped model: a cube.
    ZipWriter zip;
    // Eight corners at plus or minus 1 give a cube of side 2 around the origin. Faces count
    // corners from 1, two triangles to a side, wound counter-clockwise seen from outside: 1 3 2
    // and 1 4 3 make the side at z = -1.
    zip.AddFile("cube.obj", std::string("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                                        "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                                        "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                                        "f 4 7 3\nf 4 8 7\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n"));
    const std::vector<uint8_t> bytes = zip.Finish();
    // Built from the iterator range rather than from a C string, because zip bytes contain zeros
    // that would otherwise cut the text short.
    arstage::testing::WriteFile(dir / "media/cube.zip", std::string(bytes.begin(), bytes.end()));
  }
  // Each item holds exactly one content, and the two codes differ only in prefix: a test opens
  // ML_IMAGE but waits for C_IMAGE in the shown list. Only ML_FULL asks for full screen, and
  // ML_ODD pairs a good picture with an unknown type, so its failure comes from the type and not
  // from the file.
  arstage::testing::WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [{"ClientId": 2, "MarkerlessData": [
    {"Code": "ML_IMAGE", "Name": "Picture", "ContentData": [{"ContentCode": "C_IMAGE", "Type": "image", "Content": "media/blue.png", "Scale": 1}]},
    {"Code": "ML_FULL", "Name": "Full screen", "ContentData": [{"ContentCode": "C_FULL", "Type": "image", "Content": "media/blue.png", "Scale": 1, "FullScreen": true}]},
    {"Code": "ML_VIDEO", "Name": "Clip", "ContentData": [{"ContentCode": "C_VIDEO", "Type": "video", "Content": "media/clip.mp4", "Scale": 1,
       "LoopFlag": true, "VideoSpecification": {"VideoType": "1"}}]},
    {"Code": "ML_AUDIO", "Name": "Tone", "ContentData": [{"ContentCode": "C_AUDIO", "Type": "audio", "Content": "media/tone.m4a", "LoopFlag": true}]},
    {"Code": "ML_TEXT", "Name": "Text", "ContentData": [{"ContentCode": "C_TEXT", "Type": "text", "Content": "media/hello.txt"}]},
    {"Code": "ML_LINK", "Name": "Link", "ContentData": [{"ContentCode": "C_LINK", "ContentName": "Floor page", "Type": "url", "Content": "media/link.txt"}]},
    {"Code": "ML_OBJ", "Name": "Cube", "ContentData": [{"ContentCode": "C_OBJ", "Type": "obj", "Content": "media/cube.zip", "Scale": 1}]},
    {"Code": "ML_BROKEN", "Name": "Broken", "ContentData": [{"ContentCode": "C_BROKEN", "Type": "image", "Content": "media/broken.png", "Scale": 1}]},
    {"Code": "ML_ODD", "Name": "Odd kind", "ContentData": [{"ContentCode": "C_ODD", "Type": "hologram", "Content": "media/blue.png"}]}]}]
})");
  return dir;
}

class MarkerlessTest : public FloorScreenFixture {
 protected:
  fs::path Content() override { return MarkerlessContent(); }
  // Takes the first content, which is the only one for the items above. The code must be in the
  // list, since nothing is checked on the way to the entry.
  std::shared_ptr<ContentData> ContentOf(const std::string& code) { return (*list)[code]->ContentData->front(); }
  // The item's file fetched into the cache, then the screen opened on it as the browser does.
  MarkerlessController* OpenItem(const std::string& code, int64_t frame = 0) {
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and cannot stand
    // in a function that returns one. A failed opening is recorded here, and callers stop on their
    // own null check. The frame ends up at index 6 of the screen's parameters.
    EXPECT_TRUE(OpenOnFloor(code, frame));
    return Controller();
  }
  MarkerlessController* Controller() { return FindObjectOfType<MarkerlessController>(); }
  // Runs the engine until the content is in the shown list, or returns false at the timeout. The
  // zipped model is given 60 seconds instead of the default 30.
  bool WaitShown(const std::string& content, double timeout = 30) {
    return engine->RunUntil([&] { return Find(content) != nullptr; }, timeout);
  }
  // Returns null when the content is not shown. The pointer refers to an entry of the list, which
  // changes as contents come and go, so look it up again after running the engine instead of
  // keeping it.
  const ShownContent* Find(const std::string& content) {
    for (const auto& e : ShownContents::All())
      if (e.content == content) return &e;
    return nullptr;
  }
  // Null if the service in use is not the controllable tracker; the tests use the result without
  // checking it.
  std::shared_ptr<ControllableTracker> Tracker() {
    return std::dynamic_pointer_cast<ControllableTracker>(ARCameraTracker::Service());
  }
  void TapView() {
    // On a 1080 by 1920 screen this is the middle across and just below or above the centre, on
    // the view and not on a button. The tick lets the frame handle the tap before the caller
    // checks its effect.
    engine->input().Tap({540, 1000});
    engine->Tick();
  }
};

// Opens the five kinds in turn and reads the hint straight after opening, without waiting for the
// content to be shown. Going back to the menu in each round makes the next item open on a fresh
// screen.
TEST_F(MarkerlessTest, AudioTextAndLinkHideTheTapHint) {
  struct Case {
    const char* code;
    bool hint;
  } cases[] = {{"ML_IMAGE", true}, {"ML_VIDEO", true}, {"ML_AUDIO", false}, {"ML_TEXT", false}, {"ML_LINK", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    MarkerlessController* controller = OpenItem(c.code);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->m_TouchText->activeSelf(), c.hint);
    ASSERT_TRUE(Open(GlobalManager::SCENE_MARKERLESS_MENU));
  }
}

TEST_F(MarkerlessTest, TheTrackerFollowsTheFloorBehindAShortFade) {
  MarkerlessController* controller = OpenItem("ML_IMAGE");
  ASSERT_NE(controller, nullptr);
  auto tracker = Tracker();
  EXPECT_TRUE(tracker->IsRunning());
  EXPECT_EQ(tracker->GetTrackingMethod(), TrackingMethod::Markerless);
  GameObject* fade = FindObjectOfType<TrackerController>()->m_LoadingFade;
  ASSERT_TRUE(WaitShown("C_IMAGE"));
  ASSERT_NE(Find("C_IMAGE"), nullptr) << "C_IMAGE is not shown";
  EXPECT_FALSE(Find("C_IMAGE")->marker.has_value());
  EXPECT_FALSE(Find("C_IMAGE")->fullScreen);
  // Gives the fade time to end and the placement time to settle; the position read further down is
  // the base for measuring the move, so it must not still be drifting.
  engine->RunFor(2);
  EXPECT_FALSE(fade->activeSelf());
  EXPECT_EQ(fade->GetComponent<CanvasGroup>()->alpha, 0);
  // Content on the floor is shown larger than on a print.
  Transform* floorScale = controller->m_MarkerTransform->transform()->Find("FloorScale");
  ASSERT_NE(floorScale, nullptr);
  EXPECT_FLOAT_EQ(floorScale->localScale.x, floorScale->gameObject()->GetComponent<FloorScale>()->m_Scale);
  EXPECT_GT(floorScale->localScale.x, 1);
  EXPECT_TRUE(Debug::Contains("Markerless content anchored on the floor at "));
  // The capture button shows for a picture.
  EXPECT_TRUE(controller->m_BtnCapture->gameObject()->activeSelf());
  // The anchor moves with the camera; so does the content.
  Pose floor;
  ASSERT_TRUE(tracker->GetFloorPlacementPose(floor));
  const Vector3 before = controller->m_MarkerTransform->transform()->position();
  // Only x changes, by -0.4, and the content's root must follow by the same amount to within 0.02.
  // The floor scale does not enlarge the move, because it sits on a child of that root.
  tracker->SetAnchorPose({floor.position + Vector3{-0.4f, 0, 0}, floor.orientation});
  engine->RunFor(1);
  EXPECT_NEAR(controller->m_MarkerTransform->transform()->position().x - before.x, -0.4f, 0.02f);
  // Leaving the screen stops the tracker and tells it the app is paused; the next camera
  // screen brings it back.
  EXPECT_FALSE(tracker->IsAppPaused());
  ASSERT_TRUE(Tap("BtnClose"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_MENU, 10));
  EXPECT_FALSE(tracker->IsRunning());
  EXPECT_TRUE(tracker->IsAppPaused());
  EXPECT_TRUE(StackNames().empty());
  ASSERT_NE(OpenItem("ML_IMAGE"), nullptr);
  EXPECT_FALSE(tracker->IsAppPaused());
  EXPECT_TRUE(tracker->IsRunning());
}

TEST_F(MarkerlessTest, ATapOnAModelOnTheFloorSetsItSpinningAndAnotherStopsIt) {
  MarkerlessController* controller = OpenItem("ML_OBJ");
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitShown("C_OBJ", 60));
  // The model comes into view a moment after it is ready.
  TouchControl* control = nullptr;
  // The condition also stores what it finds, so control is set once this succeeds.
  ASSERT_TRUE(engine->RunUntil([&] { return (control = FindObjectOfType<TouchControl>()) != nullptr; }, 5))
      << "the model's pivot is touchable";
  engine->Tick();  // its first frame
  ASSERT_NE(control->activate, nullptr);
  EXPECT_FALSE(control->activate->enabled()) << "still at first";
  Transform* pivot = control->transform();
  // Press and release fall in separate frames, so the touch is seen going down and then up.
  auto tap = [&] {
    engine->input().TouchDown(0, {540, 1000});
    engine->Tick();
    engine->input().TouchUp(0, {540, 1000});
    engine->Tick();
  };
  const Quaternion still = pivot->localRotation;
  engine->RunFor(0.5);
  // The dot product of two rotations is the cosine of half the angle between them, so this bound
  // allows about 0.16 degrees. The absolute value is needed because a quaternion and its negative
  // are the same rotation.
  EXPECT_GT(std::fabs(Quaternion::Dot(pivot->localRotation, still)), 1 - 1e-6f);
  tap();
  EXPECT_TRUE(control->activate->enabled());
  const Quaternion start = pivot->localRotation;
  engine->RunFor(1);
  const float turned = Quaternion::Angle(start, pivot->localRotation);
  // At one degree a frame, eleven frames pass this bound, so the check does not hang on the exact
  // frame rate.
  EXPECT_GT(turned, 10) << "a degree a frame";
  tap();
  EXPECT_FALSE(control->activate->enabled());
  const Quaternion stopped = pivot->localRotation;
  engine->RunFor(0.5);
  EXPECT_LT(Quaternion::Angle(stopped, pivot->localRotation), 0.01f);
}

TEST_F(MarkerlessTest, FullScreenContentIgnoresTapsAndTracking) {
  MarkerlessController* controller = OpenItem("ML_FULL");
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitShown("C_FULL"));
  MarkerTransform* placement = controller->m_MarkerTransform;
  EXPECT_TRUE(placement->IsFullscreen);
  // The full-screen pose is approached over several frames; recording it earlier would make the
  // remaining approach look like a reaction to the tap or the anchor.
  engine->RunFor(2);
  ASSERT_NE(Find("C_FULL"), nullptr) << "C_FULL is no longer shown";
  EXPECT_TRUE(Find("C_FULL")->fullScreen);
  const Vector3 settled = placement->transform()->localPosition;
  const int anchorings = controller->Anchorings();
  Pose floor;
  ASSERT_TRUE(Tracker()->GetFloorPlacementPose(floor));
  // The anchor moves by about 1.4 units, far above the 1e-4 allowed below, so content that still
  // followed tracking would be caught.
  Tracker()->SetAnchorPose({floor.position + Vector3{1, 0, 1}, floor.orientation});
  TapView();
  engine->RunFor(1);
  EXPECT_EQ(controller->Anchorings(), anchorings);
  EXPECT_LT((placement->transform()->localPosition - settled).Magnitude(), 1e-4f);
  EXPECT_FLOAT_EQ(placement->transform()->localPosition.z, placement->FullscreenPosition().z);
  // Full screen, the content keeps the size it was fitted to.
  EXPECT_FLOAT_EQ(FoundBelow(placement->transform(), "FloorScale").localScale.x, 1);
}

TEST_F(MarkerlessTest, AVideoCapturedSharedAndBackResumesAtTheCapturedFrame) {
  MarkerlessController* controller = OpenItem("ML_VIDEO");
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitShown("C_VIDEO"));
  auto* video = dynamic_cast<VideoDriver*>(controller->m_VideoDriver);
  ASSERT_NE(video, nullptr);
  // Far enough into the clip to tell resuming from restarting: with a stored frame of 40 or more,
  // a video begun again at 0 falls below the lower bound at the end.
  ASSERT_TRUE(engine->RunUntil([&] { return video->GetFrame() >= 40; }, 60));
  ASSERT_TRUE(controller->m_BtnCapture->gameObject()->activeSelf());
  // The tap lands somewhere between these two reads (it waits until nothing covers the
  // button, and the decoder keeps pace with real time): the stored frame is the one shown then.
  const int beforeTap = video->GetFrame();
  ASSERT_TRUE(Tap("BtnCapture"));
  const int captured = video->GetFrame();
  ASSERT_TRUE(gm->LastParameters());
  ASSERT_EQ(gm->LastParameters()->size(), 8u);
  // any_cast throws unless the entry holds exactly an int64_t, and the size check before it keeps
  // index 6 in range.
  const int64_t stored = std::any_cast<int64_t>(gm->LastParameters()->at(6));
  EXPECT_GE(stored, beforeTap);
  EXPECT_LE(stored, captured);
  // The capture goes on to the share screen; back from it: the same item, at that frame.
  ASSERT_TRUE(ReachShareAfterCapture());
  ASSERT_TRUE(TapWhenThere("BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_CAM, 10));
  // The screen was closed and opened again, so the controller and the video driver are looked up
  // anew; the earlier pointers belonged to the old screen.
  controller = Controller();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitShown("C_VIDEO"));
  video = dynamic_cast<VideoDriver*>(controller->m_VideoDriver);
  EXPECT_EQ(controller->LockCode(), "ML_VIDEO");
  // One frame early is accepted, and up to 24 late because the clip plays on before it is read: a
  // stored 42 allows 41 to 66.
  EXPECT_GE(video->GetFrame(), stored - 1);
  EXPECT_LT(video->GetFrame(), stored + 25);
}

TEST_F(MarkerlessTest, ACaptureOfAnotherKindKeepsTheParametersAsTheyWere) {
  MarkerlessController* controller = OpenItem("ML_IMAGE", 7);
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitShown("C_IMAGE"));
  // This keeps a handle to the list and not a copy, so the comparison after the tap shows that no
  // new list was set, while the check for 7 shows that the frame inside it was not changed.
  ParameterList before = gm->LastParameters();
  ASSERT_TRUE(Tap("BtnCapture"));
  EXPECT_EQ(gm->LastParameters(), before);
  EXPECT_EQ(std::any_cast<int64_t>(gm->LastParameters()->at(6)), 7);
  // Back from the share screen the same item opens again.
  ASSERT_TRUE(ReachShareAfterCapture());
  ASSERT_TRUE(TapWhenThere("BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_CAM, 10));
  EXPECT_EQ(Controller()->LockCode(), "ML_IMAGE");
}

TEST_F(MarkerlessTest, FailuresLeaveTheScreenOrShowNothing) {
  // A file that cannot be shown: the file-format message, whose button leaves the screen.
  ASSERT_NE(OpenItem("ML_BROKEN"), nullptr);
  ASSERT_TRUE(WaitFor(popups->m_OneButtonPopupLayout, 30));
  EXPECT_EQ(Text(popups->m_OneButtonPopupLayout), Prepared(Term("ERROR/FILE_FORMAT")));
  EXPECT_TRUE(Debug::Contains("Error Message is.... : ", LogLevel::Warning));
  ASSERT_TRUE(Press("OneButtonPopup", 0));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_MENU, 10));
  EXPECT_FALSE(popups->IsLoadingShown());

  // A kind no driver shows: logged, nothing shown, the screen stays.
  MarkerlessController* controller = OpenItem("ML_ODD");
  ASSERT_NE(controller, nullptr);
  engine->RunFor(1);
  EXPECT_TRUE(Debug::Contains("Error : No content type found", LogLevel::Error));
  EXPECT_FALSE(controller->m_MarkerTransform->IsLock());
  EXPECT_TRUE(ShownContents::All().empty());
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_MARKERLESS_CAM);
  TapView();
  EXPECT_EQ(controller->Anchorings(), 0);
  // The unknown kind leaves its screen open, so the test has to go back itself before opening the
  // link.
  ASSERT_TRUE(Open(GlobalManager::SCENE_MARKERLESS_MENU));

  // A link: asked, handed to the browser, and the screen closes at once.
  ASSERT_NE(OpenItem("ML_LINK"), nullptr);
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout, 30));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_MENU, 10));
  auto opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  ASSERT_TRUE(opener && !opener->opened.empty());
  EXPECT_EQ(opener->opened.back(), "https://example.org/floor");
}

// Builds a menu item by hand to show both guards: selecting does nothing until it counts as
// downloaded, and then the camera screen opens even with null parameters but locks and shows
// nothing.
TEST_F(MarkerlessTest, WithoutParametersTheScreenStaysEmpty) {
  auto* g = GameObject::Create("Item");
  auto* item = g->AddComponent<MarkerlessItem>();
  item->m_IsDownloaded = false;
  item->m_DownloadText = GameObject::Create("Download", g->transform());
  item->m_PlayText = GameObject::Create("Play", g->transform());
  engine->Tick();
  EXPECT_TRUE(item->m_DownloadText->activeSelf());
  EXPECT_FALSE(item->m_PlayText->activeSelf());
  item->OnItemSelect();  // not downloaded: nothing
  engine->RunFor(1);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_MARKERLESS_MENU);
  item->m_IsDownloaded = true;
  gm->SetParameters(nullptr);
  item->OnItemSelect();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_CAM, 10));
  MarkerlessController* controller = Controller();
  ASSERT_NE(controller, nullptr);
  engine->RunFor(1);
  EXPECT_FALSE(controller->m_MarkerTransform->IsLock());
  EXPECT_TRUE(ShownContents::All().empty());
  EXPECT_TRUE(controller->LockCode().empty());
}

TEST_F(MarkerlessTest, TheDeveloperLogFollowsTaggedObjects) {
  auto* logger = GameObject::Create("Logger")->AddComponent<MarkererlessEvents>();
  // Set before the first tick, after which the log has three slots whether or not an object fills
  // them.
  logger->numMaxEventTracking = 3;
  GameObject* a = GameObject::Create("AnchorA");
  a->tag = MarkererlessEvents::TAG;
  engine->Tick();
  EXPECT_EQ(logger->markerlessObjs.size(), 3u);
  EXPECT_TRUE(logger->markerlessObjs[0].isActive);
  EXPECT_FALSE(logger->markerlessObjs[1].isActive);
  EXPECT_EQ(Debug::Count("Markerless tracking started: AnchorA"), 1u);
  engine->RunFrames(3);
  EXPECT_EQ(Debug::Count("Markerless tracking started: AnchorA"), 1u);
  // The tick that reports the start also reports tracking, so one tick and three more frames give
  // at least four lines, while the start is logged once.
  EXPECT_GE(Debug::Count("Markerless tracked: AnchorA"), 4u);
  a->SetActive(false);
  engine->Tick();
  // A stopped object keeps its slot, which is marked inactive and not removed.
  EXPECT_FALSE(logger->markerlessObjs[0].isActive);
  EXPECT_EQ(Debug::Count("Markerless tracking stopped: AnchorA"), 1u);
}

}  // namespace
}  // namespace arstage::test
