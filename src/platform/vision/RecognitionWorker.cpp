/*
 * Runs the detector on a thread of its own, one job at a time. TrySubmit hands a job over under
 * the mutex, Loop works on it unlocked and stores the result, and TakeResult collects it later.
 * One condition variable signals new jobs, finished ones and quitting.
 */
#include "platform/vision/RecognitionWorker.h"

#include <chrono>
#include <opencv2/video/tracking.hpp>

#include "platform/vision/FloorAnchor.h"

namespace arstage::vision {

RecognitionResult RunRecognition(Detector& det, RecognitionJob& j) {
  auto t0 = std::chrono::steady_clock::now();
  det.SetDatabase(j.db);
  FrameFeatures ff;
  det.Extract(j.gray, ff);
  RecognitionResult r;
  r.frame = j.frame;
  r.gray = j.gray;
  if (j.search) r.found = det.Detect(ff, &j.excluded);
  // `verifyRefs` and `verified` stay parallel: a failed check still adds an entry, as nullopt.
  for (auto& [ref, h] : j.verify) {
    TargetMatch m;
    r.verifyRefs.push_back(ref);
    if (det.Verify(ff, ref, h, m))
      r.verified.emplace_back(std::move(m));
    else
      r.verified.emplace_back(std::nullopt);
  }
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

RecognitionWorker::RecognitionWorker() : thread_([this] { Loop(); }) {}

RecognitionWorker::~RecognitionWorker() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool RecognitionWorker::TrySubmit(RecognitionJob& job) {
  {
    std::lock_guard lock(mu_);
    // A refused job has not been moved from, so the caller can offer it again.
    if (busy_) return false;
    job_ = std::move(job);
    busy_ = true;
    out_ = OutsideWork::Begin(OutsideWork::Pace::Stream);
  }
  cv_.notify_all();
  return true;
}

std::optional<RecognitionResult> RecognitionWorker::TakeResult() {
  std::lock_guard lock(mu_);
  std::optional<RecognitionResult> r = std::move(result_);
  result_.reset();
  return r;
}

bool RecognitionWorker::HasResult() const {
  std::lock_guard lock(mu_);
  return result_.has_value();
}

bool RecognitionWorker::Idle() const {
  std::lock_guard lock(mu_);
  return !busy_;
}

void RecognitionWorker::DropResult() {
  // Discards a finished result only; a job still running stores its own later.
  std::lock_guard lock(mu_);
  result_.reset();
}

void RecognitionWorker::WaitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !busy_; });
}

void RecognitionWorker::Loop() {
  Detector det;
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return quit_ || job_.has_value(); });
    if (quit_) return;
    RecognitionJob j = std::move(*job_);
    job_.reset();
    // Unlocked while the detector works, so submitting and polling do not wait for a whole
    // recognition.
    lock.unlock();
    RecognitionResult r = RunRecognition(det, j);
    // The pyramid lets the main thread carry the result to its newer frame.
    cv::buildOpticalFlowPyramid(r.gray, r.pyramid, kFlowWindow, kFlowLevels);
    lock.lock();
    // Result and idle flag change under one lock, so a caller woken in WaitIdle finds the result
    // already stored.
    result_ = std::move(r);
    busy_ = false;
    out_.Release();
    cv_.notify_all();
  }
}

}  // namespace arstage::vision
