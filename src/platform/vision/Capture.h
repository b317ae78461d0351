#pragma once
// Camera capture on a thread of its own, so the main thread never waits for a
// camera: opening a device or a video file, a V4L2 read (up to a frame
// period), decoding a video frame or an image file, rendering a synthetic view
// all happen here. The main thread takes finished pictures without waiting.
//
// Live sources (a V4L2 device) keep only the newest picture: one not taken
// before the next arrives is dropped, as a camera drops it. File sources
// (video files, folders, synthetic cameras) deliver every picture in order:
// the thread reads a few ahead and then waits for the main thread to take them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/vision/CameraSource.h"

namespace arstage::vision {

struct CapturedFrame {
  cv::Mat bgr;
  uint64_t index = 0;                 // position in the source's sequence, from 0
  double time = -1;                   // CameraSource::Timestamp of the picture
  std::vector<SyntheticTruth> truth;  // synthetic sources: what is in the picture
};

class CaptureThread {
 public:
  enum class State { Opening, Running, Ended, Failed };

  // Starts the thread: it opens `source`, reads until the end or until asked
  // to stop, and closes it. The source must not be used elsewhere until
  // Finished() is true.
  explicit CaptureThread(std::shared_ptr<CameraSource> source, size_t readAhead = 3);
  // Asks the thread to stop and waits for it (at most one read or open).
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // The next picture if one is ready; never waits.
  bool Take(CapturedFrame& out);
  // The time of the picture Take would hand out (CapturedFrame::time); false when none is
  // ready.
  bool PeekTime(double& time) const;
  // Asks the thread to stop after its current read; does not wait.
  void RequestStop();
  // The thread has closed the source and exited (destroying it does not wait).
  bool Finished() const;
  // No picture will come any more: the source ended or failed, and every
  // picture read has been taken.
  bool Exhausted() const;
  State GetState() const;
  std::string Error() const;
  const std::shared_ptr<CameraSource>& Source() const { return source_; }
  // Waits until a picture is ready or none will come (tests and tools only).
  bool WaitReady(int timeoutMs);

 private:
  void Run();

  std::shared_ptr<CameraSource> source_;
  const bool live_;
  const size_t readAhead_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<CapturedFrame> ready_;
  State state_ = State::Opening;
  std::string error_;
  bool stop_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace arstage::vision
