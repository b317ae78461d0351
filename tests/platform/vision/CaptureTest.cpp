// Camera capture runs on its own thread: Poll takes what is ready and never
// waits for a camera that is slow to open or to deliver, file sources give
// every picture in order, and the camera is released by the capture thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/Debug.h"
#include "platform/render/PngWriter.h"
#include "platform/render/VideoRecorder.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/VisionTracker.h"

namespace arstage {
namespace {

using namespace vision;
namespace fs = std::filesystem;

// A camera that opens and delivers each picture only when the test lets it;
// picture n is a flat image of grey level n.
class GatedSource : public CameraSource {
 public:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    int openAllowed = 0, framesAllowed = 0;
    bool inOpen = false, inRead = false;
    int opens = 0, closes = 0, delivered = 0;
    std::thread::id closedOn;
    bool failOpen = false;
    // Waits (bounded) until `ready` holds; the test never hangs on a fault.
    template <class F>
    bool Await(F ready) {
      std::unique_lock lock(mu);
      return cv.wait_for(lock, std::chrono::seconds(10), ready);
    }
    int Get(const int& field) {
      std::lock_guard lock(mu);
      return field;
    }
    void Allow(int opensMore, int framesMore) {
      {
        std::lock_guard lock(mu);
        openAllowed += opensMore;
        framesAllowed += framesMore;
      }
      cv.notify_all();
    }
  };
  explicit GatedSource(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  bool Open(std::string* error) override {
    std::unique_lock lock(s_->mu);
    s_->inOpen = true;
    s_->cv.notify_all();
    s_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return s_->openAllowed > 0; });
    --s_->openAllowed;
    s_->inOpen = false;
    ++s_->opens;
    s_->delivered = 0;
    s_->cv.notify_all();
    if (s_->failOpen && error) *error = "the gate stays shut";
    return !s_->failOpen;
  }
  void Close() override {
    std::lock_guard lock(s_->mu);
    ++s_->closes;
    s_->closedOn = std::this_thread::get_id();
    s_->cv.notify_all();
  }
  bool Read(cv::Mat& bgr) override {
    std::unique_lock lock(s_->mu);
    s_->inRead = true;
    s_->cv.notify_all();
    s_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return s_->framesAllowed > 0; });
    s_->inRead = false;
    if (s_->framesAllowed <= 0) return false;
    --s_->framesAllowed;
    bgr = cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(s_->delivered++));
    s_->cv.notify_all();
    return true;
  }
  std::string Describe() const override { return "gated"; }

 private:
  std::shared_ptr<Shared> s_;
};

int GreyOfLastPicture(const VisionTracker& t) {
  CameraTexture tex;
  return t.GetCameraTexture(tex) ? tex.rgba[0] : -1;
}

TEST(Capture, PollNeverWaitsForTheCamera) {
  auto gate = std::make_shared<GatedSource::Shared>();
  VisionTracker tracker;
  tracker.AddCamera(std::make_unique<GatedSource>(gate));
  tracker.Start();
  // Opening hangs: Poll returns at once, with nothing processed.
  tracker.Poll();
  ASSERT_TRUE(gate->Await([&] { return gate->inOpen; }));
  tracker.Poll();
  EXPECT_EQ(tracker.ProcessedFrames(), 0u);
  // Open, but the first picture does not come: still no waiting.
  gate->Allow(1, 0);
  ASSERT_TRUE(gate->Await([&] { return gate->inRead; }));
  tracker.Poll();
  EXPECT_EQ(tracker.ProcessedFrames(), 0u);
  EXPECT_FALSE(tracker.SourceEnded());
  // Pictures of a file-like source arrive in order, none dropped.
  gate->Allow(0, 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(tracker.WaitForPicture(5000));
    tracker.Poll();
    EXPECT_EQ(tracker.ProcessedFrames(), uint64_t(i + 1));
    EXPECT_EQ(GreyOfLastPicture(tracker), i);
  }
  // Stop returns while a read is pending; the capture thread closes the
  // camera once that read is over.
  ASSERT_TRUE(gate->Await([&] { return gate->inRead; }));
  tracker.Stop();
  EXPECT_EQ(gate->Get(gate->closes), 0);
  gate->Allow(0, 1);
  ASSERT_TRUE(gate->Await([&] { return gate->closes == 1; }));
  {
    std::lock_guard lock(gate->mu);
    EXPECT_NE(gate->closedOn, std::this_thread::get_id());
  }
  // Started again: the camera opens anew and starts from its first picture.
  tracker.Start();
  gate->Allow(1, 1);
  bool processed = false;
  for (int i = 0; i < 200 && !processed; ++i) {
    tracker.WaitForPicture(50);
    tracker.Poll();
    processed = tracker.ProcessedFrames() == 5;
  }
  ASSERT_TRUE(processed);
  EXPECT_EQ(gate->Get(gate->opens), 2);
  EXPECT_EQ(GreyOfLastPicture(tracker), 0);
  gate->Allow(0, 100);  // let the pending read finish before the tracker goes
}

TEST(Capture, CameraThatCannotOpenIsReportedOnce) {
  auto gate = std::make_shared<GatedSource::Shared>();
  gate->failOpen = true;
  gate->Allow(1, 0);
  VisionTracker tracker;
  tracker.AddCamera(std::make_unique<GatedSource>(gate));
  tracker.Start();
  Debug::Clear();
  EXPECT_FALSE(tracker.WaitForPicture(5000));
  for (int i = 0; i < 5; ++i) tracker.Poll();
  EXPECT_TRUE(tracker.SourceEnded());
  EXPECT_EQ(Debug::Count("camera 0 cannot be opened: the gate stays shut"), 1u);
  EXPECT_EQ(gate->Get(gate->opens), 1) << "not retried on every frame";
  EXPECT_EQ(tracker.ProcessedFrames(), 0u);
}

// A recording plays at the rate it was taken: with the player's clock, a picture with a
// time of its own is taken once that time has come, an untimed one on every Poll; without
// a clock (the track tool) every picture is taken on the next Poll. Nothing is dropped or
// reordered either way, and a stop does not make the next pictures rush.
TEST(Capture, TimedPicturesAreTakenWhenTheirTimeComes) {
  const fs::path dir = fs::temp_directory_path() / ("arstage-pacing-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder");
  constexpr int kPictures = 40, kW = 64, kH = 48;
  {
    VideoRecorder video;
    std::string error;
    ASSERT_TRUE(video.Open((dir / "clip30.mp4").string(), kW, kH, 30, &error)) << error;
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    for (int i = 0; i < kPictures; ++i) {
      for (size_t p = 0; p < rgba.size(); ++p) rgba[p] = p % 4 == 3 ? 255 : uint8_t(i * 6);
      ASSERT_TRUE(video.AddFrame(rgba.data(), &error)) << error;
      char name[32];
      std::snprintf(name, sizeof name, "%04d.png", i);
      ASSERT_TRUE(PngWriter::Write((dir / "folder" / name).string(), rgba.data(), kW, kH, &error)) << error;
    }
    ASSERT_TRUE(video.Close(&error)) << error;
  }
  struct Case {
    const char* what;
    std::string source;
    bool clock;
    double folderFps;
    int pollsPerPicture;
  } cases[] = {
      {"a 30 fps video on the player's clock", (dir / "clip30.mp4").string(), true, 0, 2},
      {"a 30 fps video in the track tool", (dir / "clip30.mp4").string(), false, 0, 1},
      {"a folder on the player's clock", (dir / "folder").string(), true, 0, 1},
      {"a folder at 20 pictures a second", (dir / "folder").string(), true, 20, 3},
      {"a folder at 20 pictures a second in the track tool", (dir / "folder").string(), false, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double now = 100;  // seconds, as the player's clock reads; 60 polls a second
    VisionTrackerConfig config;
    config.cameras = {c.source};
    config.keepFilePosition = true;
    config.folderFps = c.folderFps;
    if (c.clock) config.clock = [&now] { return now; };
    VisionTracker tracker(config);
    tracker.Start();
    std::vector<int64_t> taken;  // source index of the picture each Poll shows
    auto poll = [&](int polls) {
      for (int i = 0; i < polls; ++i) {
        ASSERT_TRUE(tracker.WaitForPicture(5000));
        tracker.Poll();
        CameraTexture tex;
        taken.push_back(tracker.GetCameraTexture(tex) ? tex.sourceFrame : -1);
        now += 1.0 / 60;
      }
    };
    poll(12 * c.pollsPerPicture);
    // Off for a while (another screen), then on again: on from the next picture.
    tracker.Stop();
    now += 5;
    tracker.Start();
    poll(12 * c.pollsPerPicture);
    ASSERT_EQ(taken.size(), size_t(24 * c.pollsPerPicture));
    // Every picture in order, each shown for the same number of polls (give or take one
    // for the rounding of the video's timestamps).
    std::vector<int> shownFor;
    for (size_t i = 0; i < taken.size(); ++i) {
      ASSERT_EQ(taken[i], i == 0 ? 0 : taken[i - 1] + (taken[i] != taken[i - 1])) << "poll " << i;
      if (i == 0 || taken[i] != taken[i - 1]) shownFor.push_back(0);
      ++shownFor.back();
    }
    EXPECT_NEAR(double(taken.size()) / shownFor.size(), c.pollsPerPicture, 0.15);
    for (size_t k = 0; k + 1 < shownFor.size(); ++k) EXPECT_NEAR(shownFor[k], c.pollsPerPicture, 1) << "picture " << k;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace arstage
