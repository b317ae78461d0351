/*
 * Runs a camera source on a worker thread that opens it, queues its frames and closes it, while
 * callers take frames from the front of the queue. One mutex guards the queue, state and stop
 * flag; one condition variable wakes both the reader waiting for room and WaitReady. Opening and
 * reading happen outside the lock, so a slow source does not block callers.
 */
#include "platform/vision/Capture.h"

#include <chrono>

namespace arstage::vision {

// A readAhead of 0 becomes 1, since a file source would otherwise wait forever for room.
CaptureThread::CaptureThread(std::shared_ptr<CameraSource> source, size_t readAhead)
    : source_(std::move(source)), live_(source_ && source_->IsLive()), readAhead_(std::max<size_t>(1, readAhead)) {
  thread_ = std::thread([this] { Run(); });
}

CaptureThread::~CaptureThread() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void CaptureThread::Run() {
  std::string error;
  const bool opened = source_ && source_->Open(&error);
  {
    std::lock_guard lock(mu_);
    if (!opened) {
      state_ = State::Failed;
      error_ = source_ ? error : "no camera source";
    } else if (state_ == State::Opening) {
      state_ = State::Running;
    }
  }
  cv_.notify_all();
  auto* synthetic = dynamic_cast<SyntheticSource*>(source_.get());
  uint64_t index = 0;
  while (opened) {
    {
      // A file source waits for room; a live one never does (it replaces).
      std::unique_lock lock(mu_);
      // With readAhead 3, a file reader sleeps at three queued frames and resumes once Take leaves
      // two.
      cv_.wait(lock, [&] { return stop_ || live_ || ready_.size() < readAhead_; });
      if (stop_) break;
    }
    CapturedFrame f;
    if (!source_->Read(f.bgr) || f.bgr.empty()) {
      std::lock_guard lock(mu_);
      // A failed read also ends as Ended; Failed means the open did not succeed.
      state_ = State::Ended;
      break;
    }
    f.index = index++;
    f.time = source_->Timestamp();
    if (synthetic) f.truth = synthetic->Truth();
    {
      std::lock_guard lock(mu_);
      // A stop during the read discards that frame and leaves state_ at Running, so Exhausted and
      // WaitReady also test finished_.
      if (stop_) break;
      if (live_) ready_.clear();
      ready_.push_back(std::move(f));
    }
    cv_.notify_all();
  }
  // Closed before finished_ is set, so Finished() implies the thread is done with the source.
  if (opened) source_->Close();
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  cv_.notify_all();
}

bool CaptureThread::Take(CapturedFrame& out) {
  {
    std::lock_guard lock(mu_);
    if (ready_.empty()) return false;
    out = std::move(ready_.front());
    ready_.pop_front();
  }
  cv_.notify_all();  // room for the next read
  return true;
}

bool CaptureThread::PeekTime(double& time) const {
  std::lock_guard lock(mu_);
  if (ready_.empty()) return false;
  time = ready_.front().time;
  return true;
}

void CaptureThread::RequestStop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool CaptureThread::Finished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

bool CaptureThread::Exhausted() const {
  std::lock_guard lock(mu_);
  return ready_.empty() && (state_ == State::Ended || state_ == State::Failed || finished_);
}

CaptureThread::State CaptureThread::GetState() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::string CaptureThread::Error() const {
  std::lock_guard lock(mu_);
  return error_;
}

bool CaptureThread::WaitReady(int timeoutMs) {
  std::unique_lock lock(mu_);
  // The wait also succeeds when the source ends, hence the second queue test, still under the
  // lock.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return !ready_.empty() || state_ == State::Ended || state_ == State::Failed || finished_;
  }) && !ready_.empty();
}

}  // namespace arstage::vision
