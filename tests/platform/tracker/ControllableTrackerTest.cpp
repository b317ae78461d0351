/*
 * Drives a ControllableTracker by hand: a test reports an image as found, moved or lost, then
 * calls Poll, which stands for one camera frame and returns that frame's events. The images come
 * from a real marker set, built once for the suite and added to a new tracker before each test.
 * Because Poll hands out events only once, the tests poll between steps to clear what earlier
 * steps caused.
 */
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/tracker/PoseMath.h"
#include "platform/tracker/TestSets.h"

namespace arstage {
namespace {

using testsets::MakeSetWithTool;
using testsets::ReadFile;
using testsets::TempDir;

// Turns events into short strings such as "found poster_a", so a whole frame can be compared in
// order. Poses are left out, and any type other than the first three reads "anchor ", so tests
// check those fields directly.
std::vector<std::string> Describe(const std::vector<TrackerEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    const char* k = e.type == TrackerEventType::Found    ? "found "
                    : e.type == TrackerEventType::Update ? "update "
                    : e.type == TrackerEventType::Lost   ? "lost "
                                                         : "anchor ";
    std::string line = k;
    line += e.trackable.name;
    out.push_back(line);
  }
  return out;
}

class ControllableTrackerTest : public ::testing::Test {
 protected:
  // Building the set runs a separate tool, so it is done once and the bytes are shared. They are
  // read into memory, which lets the folder be removed at once.
  static void SetUpTestSuite() {
    auto dir = TempDir("controllable");
    auto path = MakeSetWithTool(dir, {"poster_a", "poster_b"});
    ASSERT_FALSE(path.empty()) << "arstage-markerset failed";
    bytes_ = new std::vector<uint8_t>(ReadFile(path));
    std::filesystem::remove_all(dir);
  }
  static void TearDownTestSuite() { delete bytes_; }
  void SetUp() override {
    // The set goes in before Start; if it is refused, the fatal assertion keeps the test body from
    // running.
    ASSERT_TRUE(tracker.AddTrackableSet(*bytes_, "17"));
    tracker.Start();
  }
  static std::vector<uint8_t>* bytes_;
  ControllableTracker tracker;
  const Pose pose{{0.1f, 0, 0.5f}, Quaternion::Euler(-90, 0, 0)};
};
std::vector<uint8_t>* ControllableTrackerTest::bytes_ = nullptr;

TEST_F(ControllableTrackerTest, KnowsTheImagesOfARealSet) {
  EXPECT_EQ(tracker.ImageNames(), (std::vector<std::string>{"poster_a", "poster_b"}));
  EXPECT_TRUE(tracker.HasTrackableSet("17"));
  // A client's marker set and its stamp-rally set come under the same name: both count.
  EXPECT_TRUE(tracker.AddTrackableSet(*bytes_, "17"));
  // One from SetUp and one from the line above: a repeated name neither replaces the earlier set
  // nor is refused.
  EXPECT_EQ(tracker.AddedSetCount(), 2);
}

// The first frame after a find gives both found and update. After that each frame gives one
// update, with or without a new report; ReportUpdate only changes the pose it carries. Lost comes
// once, then nothing.
TEST_F(ControllableTrackerTest, ReportsFoundUpdateLostOnProcessedFrames) {
  EXPECT_TRUE(tracker.ReportFound("poster_a", pose));
  auto e = tracker.Poll();
  EXPECT_EQ(Describe(e), (std::vector<std::string>{"found poster_a", "update poster_a"}));
  EXPECT_EQ(e[0].trackable.position, pose.position);
  EXPECT_EQ(e[0].trackable.orientation, pose.orientation);
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"update poster_a"})) << "one update per frame";
  Pose moved{{0.2f, 0.1f, 0.4f}, Quaternion::Identity()};
  EXPECT_TRUE(tracker.ReportUpdate("poster_a", moved));
  e = tracker.Poll();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].trackable.position, moved.position);
  EXPECT_TRUE(tracker.ReportLost("poster_a"));
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"lost poster_a"}));
  EXPECT_TRUE(tracker.Poll().empty());
}

TEST_F(ControllableTrackerTest, RefusesImagesOfSetsNeverAdded) {
  Debug::Clear();
  EXPECT_FALSE(tracker.ReportFound("someone_else", pose));
  EXPECT_TRUE(Debug::Contains("no added marker set holds image \"someone_else\"", LogLevel::Error));
  // Unlike the name above, poster_b is in the set; it is refused because it was never reported as
  // found.
  EXPECT_FALSE(tracker.ReportUpdate("poster_b", pose)) << "not in view yet";
  EXPECT_FALSE(tracker.ReportLost("poster_b"));
  EXPECT_TRUE(tracker.Poll().empty());
}

// ReportFound is called only once, so each later find shows that the tracker remembers the image
// as in view through Pause, Stop, StopMarkerTracking and an application pause.
TEST_F(ControllableTrackerTest, StoppingLosesTargetsAndRestartFindsThemAgain) {
  // The marker session's close: pause (targets lost, nothing reported), then
  // stop and start: a marker still in view is found anew.
  tracker.ReportFound("poster_a", pose);
  tracker.Poll();
  tracker.Pause();
  // The loss is still delivered by the first Poll after the pause, though no more frames are
  // processed.
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"lost poster_a"}));
  EXPECT_TRUE(tracker.Poll().empty()) << "paused: no frame is processed";
  tracker.Stop();
  tracker.Start();
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"found poster_a", "update poster_a"}));
  tracker.StopMarkerTracking();
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"lost poster_a"}));
  tracker.StartMarkerTracking();
  EXPECT_EQ(Describe(tracker.Poll()).front(), "found poster_a");
  tracker.OnApplicationPause(true);
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"lost poster_a"}));
  tracker.OnApplicationPause(false);
  EXPECT_EQ(Describe(tracker.Poll()).front(), "found poster_a");
}

TEST_F(ControllableTrackerTest, MarkerlessAnchorReportsEveryFrame) {
  tracker.ReportFound("poster_a", pose);
  tracker.Poll();
  // Changing the method is enough to lose the marker in view.
  tracker.SetTrackingMethod(TrackingMethod::Markerless);
  EXPECT_EQ(Describe(tracker.Poll()), (std::vector<std::string>{"lost poster_a"}));
  Pose floor;
  ASSERT_TRUE(tracker.GetFloorPlacementPose(floor));
  // The dot product is the height along the up direction: with up at (0, 1, 0), a floor at y =
  // -1.2 gives -1.2 and passes, so the floor must lie more than one unit below the camera.
  EXPECT_LT(Vector3::Dot(AssumedUp(TrackerSettings{}), floor.position), -1.0f) << "the floor is below the camera";
  EXPECT_GT(floor.position.z, 0) << "and in front of it";
  tracker.StartMarkerlessTracking(floor);
  auto e = tracker.Poll();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].type, TrackerEventType::AnchorUpdate);
  EXPECT_EQ(e[0].trackable.position, floor.position);
  Pose later{{0, -1, 2}, Quaternion::Identity()};
  // Moves the running anchor without a restart; the next frame carries the new pose.
  tracker.SetAnchorPose(later);
  EXPECT_EQ(tracker.Poll()[0].trackable.position, later.position);
  tracker.StopMarkerlessTracking();
  EXPECT_TRUE(tracker.Poll().empty());
}

TEST_F(ControllableTrackerTest, CameraSwitchingAndFrontFlag) {
  // The app's camera switch: two cameras, the last one counts as front.
  EXPECT_EQ(tracker.CameraCount(), 2);
  tracker.ReportFound("poster_b", pose);
  tracker.Poll();
  EXPECT_TRUE(tracker.SwitchCamera(1));
  tracker.SetFrontCamera(true);
  EXPECT_TRUE(tracker.IsFrontCamera());
  EXPECT_EQ(tracker.CurrentCamera(), 1);
  // The switch loses the target seen by the earlier camera.
  EXPECT_EQ(Describe(tracker.Poll()).front(), "lost poster_b");
  // Valid indices are 0 and 1; a refused switch leaves the current camera as it was.
  EXPECT_FALSE(tracker.SwitchCamera(2));
  EXPECT_EQ(tracker.CurrentCamera(), 1);
  CameraTexture tex;
  EXPECT_FALSE(tracker.GetCameraTexture(tex)) << "no picture yet";
  // A picture of 2 x 1 pixels at four bytes each: the vector holds eight bytes of value 9.
  tracker.SetCameraTexture({2, 1, 5, std::vector<uint8_t>(8, 9)});
  ASSERT_TRUE(tracker.GetCameraTexture(tex));
  EXPECT_EQ(tex.width, 2);
  EXPECT_EQ(tex.rgba.size(), 8u);
}

}  // namespace
}  // namespace arstage
