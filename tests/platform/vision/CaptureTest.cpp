// Camera capture runs on its own thread: Poll takes what is ready and never
// waits for a camera that is slow to open or to deliver, file sources give
// every picture in order, and the camera is released by the capture thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/Debug.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/VisionTracker.h"

namespace arstage {
namespace {

using namespace vision;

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

}  // namespace
}  // namespace arstage
