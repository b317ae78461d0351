#pragma once
// The recognition worker: one dedicated thread that recognises and verifies
// targets in a frame while the main thread goes on tracking. The main thread
// hands it a job when it is idle and takes the result on a later frame; it
// never waits for it (WaitIdle is for tests and benchmarks). Dedicated rather
// than on a shared pool: its detector keeps per-thread state (the index of the
// current reference list) and a job must start the moment a frame is ready.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/OutsideWork.h"
#include "platform/vision/Detector.h"

namespace arstage::vision {

struct RecognitionJob {
  uint64_t frame = 0;
  cv::Mat gray;
  std::shared_ptr<const ReferenceDatabase> db;
  bool search = true;
  std::vector<std::pair<int, cv::Matx33d>> verify;  // tracked reference, predicted homography
  std::vector<uint8_t> excluded;
};

struct RecognitionResult {
  uint64_t frame = 0;
  cv::Mat gray;
  std::vector<cv::Mat> pyramid;  // of `gray`, to carry the result to a newer frame
  std::vector<TargetMatch> found;
  std::vector<int> verifyRefs;
  std::vector<std::optional<TargetMatch>> verified;
  double ms = 0;
};

// Runs one job to completion on the calling thread.
RecognitionResult RunRecognition(Detector& detector, RecognitionJob& job);

class RecognitionWorker {
 public:
  RecognitionWorker();
  ~RecognitionWorker();
  RecognitionWorker(const RecognitionWorker&) = delete;
  RecognitionWorker& operator=(const RecognitionWorker&) = delete;

  // Hands over a job when the worker is idle; false (job untouched) when busy.
  bool TrySubmit(RecognitionJob& job);
  // The newest finished result, if any.
  std::optional<RecognitionResult> TakeResult();
  bool HasResult() const;
  bool Idle() const;
  // Drops a result not yet taken (it belongs to a stream that has ended).
  void DropResult();
  void WaitIdle();

 private:
  void Loop();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<RecognitionJob> job_;
  std::optional<RecognitionResult> result_;
  bool busy_ = false;
  OutsideWork::Token out_;  // held while busy_
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace arstage::vision
