// The vision tracker on small synthetic sets: a handful of references, a few
// dozen frames (OpenCV under the sanitizers is slow), no timing assertions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>

#include "TestSets.h"
#include "engine/Debug.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/tracker/PoseMath.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/Detector.h"
#include "platform/vision/Features.h"
#include "platform/vision/Synthetic.h"
#include "platform/vision/VisionTracker.h"

namespace arstage {
namespace {

using namespace vision;

// The position in this list ties things together: name i belongs to picture i in Set().pictures,
// and the same order is handed to SyntheticSource. Index 2, for instance, is "ref_c", made with
// seed 502.
const std::vector<std::string> kNames = {"ref_a", "ref_b", "ref_c", "ref_d", "ref_e"};

// A set compiled in-process the way the tool does, and its pictures.
struct SmallSet {
  std::vector<uint8_t> bytes;
  // Decoded back from the marker images rather than kept from the generator, so frames are
  // rendered from the picture the set stores. Same order as kNames.
  std::vector<cv::Mat> pictures;
};

// Built on the first call and then shared by the tests through a const reference. A test that
// wants to alter the bytes has to take its own copy.
const SmallSet& Set() {
  static SmallSet s = [] {
    SmallSet out;
    MarkerSet set;
    set.features = FeatureParams(DefaultFeatureConfig());
    for (size_t i = 0; i < kNames.size(); ++i) {
      MarkerImage m;
      std::string err;
      // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
      // lambda has to return a SmallSet.
      EXPECT_TRUE(BuildMarkerImage(kNames[i], 100, MakeReferencePicture(500 + i), MarkerImageEncoding::Png,
                                   DefaultFeatureConfig(), m, &err))
          << err;
      // Has to come before the move below, which hands the marker image over to the set.
      out.pictures.push_back(DecodeMarkerImageColor(m));
      set.images.push_back(std::move(m));
    }
    std::string err;
    out.bytes = *WriteMarkerSet(set, &err);
    return out;
  }();
  return s;
}

// Compares corner k with true corner k and returns the largest distance in pixels. With one corner
// off by (3, 4) and the others exact, the result is 5. Right corners listed in a shifted order
// therefore count as a large error too.
double CornerError(const VisionTarget& t, const std::array<cv::Point2d, 4>& truth) {
  double worst = 0;
  for (int k = 0; k < 4; ++k)
    worst = std::max(worst, std::hypot(t.corners[k].x - truth[k].x, t.corners[k].y - truth[k].y));
  return worst;
}

// Returns null when the name is not among the current targets. The pointer leads into the
// tracker's list, so callers use it before they hand over or poll another frame.
const VisionTarget* Find(const VisionTracker& t, const std::string& name) {
  for (const auto& v : t.Targets())
    if (v.name == name) return &v;
  return nullptr;
}

TEST(VisionReference, DescriptorsKeepTheirBytesOnRowAlignedStorage) {
  // A reference takes a marker image's descriptors over; the index fetches their rows
  // one at a time, so they must not straddle cache lines: wherever the parsed buffer
  // happened to start, the rows end up on 32-byte boundaries with the same bytes.
  MarkerImage image;
  std::string error;
  ASSERT_TRUE(BuildMarkerImage("pic", 100, MakeReferencePicture(3), MarkerImageEncoding::Jpeg, DefaultFeatureConfig(),
                               image, &error))
      << error;
  // Kept as the reference for the comparison at the end, since each buffer is moved away into a
  // Reference.
  const std::vector<uint8_t> original = image.descriptors;
  // Copies of the bytes until both cases are at hand: a buffer whose rows already
  // start on 32-byte boundaries, and one whose rows do not (the allocator decides).
  std::vector<std::vector<uint8_t>> buffers;
  bool haveAligned = false, haveMisaligned = false;
  // The allocator may keep returning the same kind of address, so the search gives up after 64
  // tries and the test goes on with the cases it has.
  for (int i = 0; i < 64 && !(haveAligned && haveMisaligned); ++i) {
    std::vector<uint8_t> b = original;
    const bool aligned = reinterpret_cast<uintptr_t>(b.data()) % 32 == 0;
    // Picks the flag that matches this buffer's alignment; a second buffer of a kind already held
    // is dropped.
    if (aligned ? haveAligned : haveMisaligned) continue;
    (aligned ? haveAligned : haveMisaligned) = true;
    // Moving a vector hands over its heap block, so the address measured above still holds for the
    // stored buffer. A copy here could land on a different alignment.
    buffers.push_back(std::move(b));
  }
  // The first try always stores its buffer, as both flags start false. Only one of the two kinds
  // is certain to be present.
  ASSERT_FALSE(buffers.empty());
  for (auto& b : buffers) {
    // Read before the move below empties b; a failure then shows how far from a 32-byte boundary
    // the buffer started.
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(b.data()) % 32);
    MarkerImage copy = image;
    copy.descriptors = std::move(b);
    auto ref = Reference::FromMarkerImage(std::move(copy), "set");
    ASSERT_EQ(ref->descriptors.rows, int(image.keypoints.size()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ref->descriptors.data) % 32, 0u);
    // Reads straight through from the first row, so it also requires that the rows follow each
    // other without padding.
    EXPECT_TRUE(std::equal(original.begin(), original.end(), ref->descriptors.data));
  }
}

// With sync set, the targets are read right after ProcessFrame returns, with no wait for a worker.
// The fixed seeds give the same views on each run.
TEST(VisionTracker, RecognisesUnrelatedViewsInSyncMode) {
  VisionTrackerConfig c;
  c.sync = true;
  VisionTracker tracker(c);
  ASSERT_TRUE(tracker.AddTrackableSet(Set().bytes, "client-1"));
  tracker.Start();
  const cv::Size size(640, 480);
  const double f = FocalForFov(640, 60);
  int found = 0;
  const int views = 8;
  for (int i = 0; i < views; ++i) {
    RandomViewSpec spec;
    spec.minScale = 0.45;  // the hard small end is the benchmark's business
    RandomView v = MakeRandomView(480, 360, size, f, spec, 77 + i);
    // Replaces the reference in the random view so that the set is cycled through: views 0 to 4
    // show ref_a to ref_e, views 5 to 7 show ref_a to ref_c again.
    v.target.reference = i % int(kNames.size());
    cv::Mat frame = RenderView(MakeBackground(300 + i), Set().pictures, {v.target}, v.effects, i);
    tracker.ProcessFrame(frame.data, frame.cols, frame.rows, frame.step);
    const VisionTarget* t = Find(tracker, kNames[v.target.reference]);
    // A miss is not a failure by itself. The count after the loop allows one in the eight views,
    // and the corner error is checked just for the views that were found.
    if (!t) continue;
    ++found;
    EXPECT_LT(CornerError(*t, ProjectCorners(v.target.homography, 480, 360)), 3.0) << "view " << i;
    EXPECT_EQ(tracker.Targets().size(), 1u) << "nothing else is in view";
  }
  EXPECT_GE(found, views - 1);
  // Frames without any reference: nothing is reported.
  for (int i = 0; i < 3; ++i) {
    cv::Mat frame = MakeBackground(900 + i);
    tracker.ProcessFrame(frame.data, frame.cols, frame.rows, frame.step);
    EXPECT_TRUE(tracker.Targets().empty()) << "empty frame " << i;
  }
}

// Runs with the default configuration, so recognition happens on a worker. Each turn waits for a
// picture, polls it, then waits for the worker; events are taken before that last wait, so what
// the worker finishes there can surface in a later Poll at the earliest.
TEST(VisionTracker, FollowsMovingTargetsAndReportsFoundUpdateLost) {
  VisionTracker tracker;
  ASSERT_TRUE(tracker.AddTrackableSet(Set().bytes, "client-1"));
  SyntheticSpec spec;
  spec.frames = 64;
  spec.targets = 2;
  spec.noise = 2;
  tracker.AddCamera(std::make_unique<SyntheticSource>(spec, Set().pictures, kNames));
  tracker.Start();
  std::map<std::string, int> found, lost, updates;
  std::vector<double> errors;
  int framesWithBoth = 0;
  while (!tracker.SourceEnded()) {
    tracker.WaitForPicture(5000);
    auto events = tracker.Poll();
    // Recognition is asynchronous; the test lets it keep pace with the frames.
    tracker.WaitForWorker();
    for (const auto& e : events) {
      if (e.type == TrackerEventType::Found) ++found[e.trackable.name];
      if (e.type == TrackerEventType::Lost) ++lost[e.trackable.name];
      if (e.type == TrackerEventType::Update) ++updates[e.trackable.name];
    }
    int both = 0;
    // Goes through the true targets of the frame just polled, so errors are measured against that
    // same frame. A target that is partly out of view still counts towards both, but adds no
    // error.
    for (const auto& truth : tracker.FrameTruth())
      if (const VisionTarget* t = Find(tracker, truth.name)) {
        ++both;
        // Fully in view (not entering or leaving): the outline is close.
        bool inside = std::all_of(truth.corners.begin(), truth.corners.end(),
                                  [](const cv::Point2d& p) { return p.x > 0 && p.y > 0 && p.x < 640 && p.y < 480; });
        if (inside) errors.push_back(CornerError(*t, truth.corners));
      }
    if (both == 2) ++framesWithBoth;
  }
  for (std::string n : {"ref_a", "ref_b"}) {
    EXPECT_GE(found[n], 1) << n;
    EXPECT_GE(lost[n], 1) << n << " leaves the view at the end";
    EXPECT_GE(updates[n], 15) << n << " is updated every tracked frame";
    // Two finds need at least one loss between them; the extra one allows for a target still held
    // when the source ends.
    EXPECT_LE(found[n], lost[n] + 1) << "found and lost alternate";
  }
  EXPECT_GE(framesWithBoth, 15) << "two targets at once";
  ASSERT_FALSE(errors.empty());
  std::sort(errors.begin(), errors.end());
  // The median lets a few poor frames pass, while a tracker that is off in half of them fails.
  // With 40 errors it reads index 20, the upper of the two middle values.
  EXPECT_LT(errors[errors.size() / 2], 3.0) << "median of the worst corner per frame";
  // Uses count because found["ref_c"] would insert the key it is meant to show absent.
  EXPECT_EQ(found.count("ref_c"), 0u) << "not in view, never reported";
}

TEST(VisionTracker, StillTargetDoesNotJitter) {
  VisionTracker tracker;
  ASSERT_TRUE(tracker.AddTrackableSet(Set().bytes, "client-1"));
  SyntheticSpec spec;
  spec.mode = "still";
  spec.frames = 24;
  spec.noise = 4;
  spec.light = 0;
  tracker.AddCamera(std::make_unique<SyntheticSource>(spec, Set().pictures, kNames));
  tracker.Start();
  std::vector<std::array<Vector2, 4>> seen;
  while (!tracker.SourceEnded()) {
    tracker.WaitForPicture(5000);
    tracker.Poll();
    tracker.WaitForWorker();
    // Frames before the first recognition have no target and are skipped; the check below wants at
    // least 12 of the 24.
    if (!tracker.Targets().empty()) seen.push_back(tracker.Targets()[0].corners);
  }
  ASSERT_GE(seen.size(), 12u);
  // Standard deviation of each corner around its own mean, per axis, so a constant offset from the
  // true place does not fail here. An x that alternates between 100 and 100.8 deviates by 0.4 and
  // passes; 100 and 101.2 gives 0.6 and fails.
  for (int k = 0; k < 4; ++k) {
    double mx = 0, my = 0;
    for (auto& c : seen) mx += c[k].x, my += c[k].y;
    mx /= seen.size(), my /= seen.size();
    double vx = 0, vy = 0;
    for (auto& c : seen) vx += (c[k].x - mx) * (c[k].x - mx), vy += (c[k].y - my) * (c[k].y - my);
    EXPECT_LT(std::sqrt(vx / seen.size()), 0.5) << "corner " << k;
    EXPECT_LT(std::sqrt(vy / seen.size()), 0.5) << "corner " << k;
  }
}

TEST(VisionTracker, RefusesBadSetsAndKeepsWhatItHad) {
  VisionTracker tracker;
  ASSERT_TRUE(tracker.AddTrackableSet(Set().bytes, "1"));
  // auto makes a copy here, so the cut below leaves the shared set whole for the other tests.
  auto broken = Set().bytes;
  broken.resize(broken.size() / 2);
  // Empties the log so that the message found below must come from this refusal.
  Debug::Clear();
  EXPECT_FALSE(tracker.AddTrackableSet(broken, "2"));
  EXPECT_TRUE(Debug::Contains("marker set \"2\" refused", LogLevel::Error));
  EXPECT_EQ(tracker.ImageNames().size(), kNames.size());
  EXPECT_FALSE(tracker.HasTrackableSet("2"));
}

TEST(VisionTracker, CamerasTextureAndStates) {
  VisionTracker tracker;
  ASSERT_TRUE(tracker.AddTrackableSet(Set().bytes, "1"));
  SyntheticSpec spec;
  spec.mode = "still";
  spec.frames = 1000;
  tracker.AddCamera(std::make_unique<SyntheticSource>(spec, Set().pictures, kNames));
  SyntheticSpec other = spec;
  // The second camera shows a different reference, so the name in a Found event tells which camera
  // the picture came from.
  other.names = {"ref_e"};
  tracker.AddCamera(std::make_unique<SyntheticSource>(other, Set().pictures, kNames));
  EXPECT_EQ(tracker.CameraCount(), 2);
  CameraTexture tex;
  EXPECT_FALSE(tracker.GetCameraTexture(tex));
  tracker.Poll();
  EXPECT_EQ(tracker.ProcessedFrames(), 0u) << "not started: no frame";
  tracker.Start();
  // Allows ten pictures for the name to appear. It returns as soon as the event is seen, dropping
  // the rest of that poll's events and skipping the wait for the worker.
  auto runUntilFound = [&](const std::string& name) {
    for (int i = 0; i < 10; ++i) {
      tracker.WaitForPicture(5000);
      for (const auto& e : tracker.Poll())
        if (e.type == TrackerEventType::Found && e.trackable.name == name) return true;
      tracker.WaitForWorker();
    }
    return false;
  };
  ASSERT_TRUE(runUntilFound("ref_a"));
  ASSERT_TRUE(tracker.GetCameraTexture(tex));
  EXPECT_EQ(tex.width, 640);
  EXPECT_EQ(tex.height, 480);
  EXPECT_EQ(tex.rgba.size(), size_t(640 * 480 * 4));
  EXPECT_EQ(tex.rgba[3], 255) << "opaque RGBA";
  // Switching cameras loses what the old one saw and finds what the new one sees.
  EXPECT_TRUE(tracker.SwitchCamera(1));
  tracker.SetFrontCamera(true);
  // The loss is expected in the very first poll after the switch, ahead of whatever the new camera
  // brings.
  auto events = tracker.Poll();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].type, TrackerEventType::Lost);
  EXPECT_EQ(events[0].trackable.name, "ref_a");
  EXPECT_TRUE(runUntilFound("ref_e"));
  EXPECT_TRUE(tracker.IsFrontCamera());
  EXPECT_FALSE(tracker.SwitchCamera(5));
  // Pause: no frames processed, target lost; start again: found again.
  tracker.Pause();
  // Taken after Pause and compared after the poll, which must still deliver the loss although it
  // processes no picture.
  uint64_t frames = tracker.ProcessedFrames();
  auto lostOnPause = tracker.Poll();
  EXPECT_EQ(tracker.ProcessedFrames(), frames);
  ASSERT_EQ(lostOnPause.size(), 1u);
  EXPECT_EQ(lostOnPause[0].type, TrackerEventType::Lost);
  tracker.Start();
  EXPECT_TRUE(runUntilFound("ref_e"));
}

// A target already in view when detection starts or starts again is found within a few
// pictures, whatever came before: the sets added while the camera already sees it, the
// tracker stopped and started (the file source going on where it was, or opened anew),
// paused, the app in the background and back, marker tracking stopped and started, the
// floor method and back, and a switch to another camera that sees it.
TEST(VisionTracker, ATargetInViewIsFoundAfterEveryRestart) {
  constexpr int kWithin = 6;
  struct Case {
    const char* what;
    bool keepFilePosition;
    std::function<void(VisionTracker&)> restart;
  } cases[] = {
      {"the set added while it is in view", true,
       [](VisionTracker& t) { ASSERT_TRUE(t.AddTrackableSet(Set().bytes, "client-1")); }},
      {"stop and start, going on in the file", true, [](VisionTracker& t) { t.Stop(), t.Start(); }},
      {"stop and start, the file opened anew", false, [](VisionTracker& t) { t.Stop(), t.Start(); }},
      {"pause and start", true, [](VisionTracker& t) { t.Pause(), t.Start(); }},
      {"the app in the background and back", true,
       [](VisionTracker& t) { t.OnApplicationPause(true), t.OnApplicationPause(false); }},
      {"marker tracking stopped and started", true,
       [](VisionTracker& t) { t.StopMarkerTracking(), t.StartMarkerTracking(); }},
      {"the floor method and back", true,
       [](VisionTracker& t) {
         t.SetTrackingMethod(TrackingMethod::Markerless);
         t.SetTrackingMethod(TrackingMethod::Marker);
       }},
      {"a switch to another camera that sees it", true, [](VisionTracker& t) { ASSERT_TRUE(t.SwitchCamera(1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisionTrackerConfig config;
    config.keepFilePosition = c.keepFilePosition;
    VisionTracker tracker(config);
    const bool setFirst = std::string(c.what) != "the set added while it is in view";
    if (setFirst) {
      ASSERT_TRUE(tracker.AddTrackableSet(Set().bytes, "client-1"));
    }
    SyntheticSpec spec;
    spec.mode = "still";
    spec.frames = 1000;
    for (int camera = 0; camera < 2; ++camera)
      tracker.AddCamera(std::make_unique<SyntheticSource>(spec, Set().pictures, kNames));
    tracker.Start();
    // Pictures until ref_a is found; -1 when it is not within `most`.
    auto picturesUntilFound = [&](int most) {
      for (int i = 1; i <= most; ++i) {
        if (!tracker.WaitForPicture(5000)) return -1;
        for (const auto& e : tracker.Poll())
          if (e.type == TrackerEventType::Found && e.trackable.name == "ref_a") return i;
        tracker.WaitForWorker();
      }
      return -1;
    };
    if (setFirst) {
      const int first = picturesUntilFound(kWithin);
      ASSERT_GT(first, 0) << "found when it is in view from the first picture";
      // Followed for a while: nothing in the past keeps it from being found again.
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(tracker.WaitForPicture(5000));
        tracker.Poll();
        tracker.WaitForWorker();
      }
      ASSERT_FALSE(tracker.Targets().empty());
    } else {
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(tracker.WaitForPicture(5000));
        tracker.Poll();
        tracker.WaitForWorker();
      }
    }
    c.restart(tracker);
    tracker.WaitForWorker();
    const int again = picturesUntilFound(kWithin);
    EXPECT_GT(again, 0) << "not found within " << kWithin << " pictures";
  }
}

// A camera held over a textured floor, as the markerless assumptions say (1.4 m
// up, pitched 35 degrees down), still or moving about; the anchor placed on the
// floor must stay on the same floor point, as the synthetic camera's true path
// says it should appear.
TEST(VisionTracker, MarkerlessAnchorStaysOnTheFloor) {
  struct Case {
    const char* name;
    double move;  // metres the camera wanders
  };
  for (const Case& c : {Case{"still camera", 0.0}, Case{"moving camera", 0.3}}) {
    SCOPED_TRACE(c.name);
    VisionTracker tracker;
    SyntheticSpec spec;
    spec.mode = "floor";
    spec.frames = 30;
    spec.targets = 0;
    spec.noise = 1.5;
    spec.move = c.move;
    tracker.AddCamera(std::make_unique<SyntheticSource>(spec, std::vector<cv::Mat>{}, std::vector<std::string>{}));
    tracker.SetTrackingMethod(TrackingMethod::Markerless);
    tracker.Start();
    Pose floor;
    EXPECT_FALSE(tracker.GetFloorPlacementPose(floor)) << "no picture yet";
    ASSERT_TRUE(tracker.WaitForPicture(5000));
    tracker.Poll();
    ASSERT_TRUE(tracker.GetFloorPlacementPose(floor));
    tracker.StartMarkerlessTracking(floor);
    // Where the anchor is on the floor (world), from the first picture's camera.
    cv::Matx33d r0;
    cv::Vec3d c0;
    FloorCamera(spec, 0, r0, c0);
    double rot[9], pos[3];
    PoseToOpenCv(floor, 1.0f, rot, pos);
    // Inverts the camera transform p = r * (world - c) used below; the transpose of a rotation is
    // its inverse, so world = r0.t() * p + c0. The floor is the plane z = 0 of this world.
    const cv::Vec3d world = r0.t() * cv::Vec3d(pos[0], pos[1], pos[2]) + c0;
    const cv::Matx33d worldRotation = r0.t() * cv::Matx33d(rot);
    EXPECT_NEAR(world[2], 0.0, 1e-3) << "placed on the floor";
    int anchors = 0;
    double worstPosition = 0, worstAngle = 0, travelled = 0;
    while (tracker.WaitForPicture(5000)) {
      for (const auto& e : tracker.Poll()) {
        if (e.type != TrackerEventType::AnchorUpdate) continue;
        ++anchors;
        cv::Matx33d r;
        cv::Vec3d cc;
        // ProcessedFrames already counts the picture just polled, so after the second picture it
        // is 2 and the camera path is asked for frame 1.
        FloorCamera(spec, int(tracker.ProcessedFrames()) - 1, r, cc);
        const cv::Vec3d p = r * (world - cc);
        const cv::Matx33d q = r * worldRotation;
        double qm[9], pm[3] = {p[0], p[1], p[2]};
        // Row by row: k = 5 reads row 1, column 2.
        for (int k = 0; k < 9; ++k) qm[k] = q(k / 3, k % 3);
        const Pose expect = PoseFromOpenCv(qm, pm, 1.0f);
        worstPosition = std::max(worstPosition, double(Vector3::Distance(expect.position, e.trackable.position)));
        worstAngle = std::max(worstAngle, double(Quaternion::Angle(expect.orientation, e.trackable.orientation)));
        // Measured on the expected pose, not the reported one, so it shows that the camera path
        // itself moved the anchor in view.
        travelled = std::max(travelled, double(Vector3::Distance(expect.position, floor.position)));
      }
    }
    // The first picture was polled before the anchor was placed, which leaves 29 updates for 30
    // frames.
    EXPECT_EQ(anchors, spec.frames - 1) << "one update per picture after the first";
    EXPECT_LT(worstPosition, 0.03) << "metres, anchor about 2.4 m away";
    EXPECT_LT(worstAngle, 1.5) << "degrees";
    // Without this, a path that hardly moved would let the limits above pass without testing
    // anything beyond the still case.
    if (c.move > 0) {
      EXPECT_GT(travelled, 0.4) << "the anchor really moved in the picture";
    }
  }
}

}  // namespace
}  // namespace arstage
