#include "engine/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "engine/Debug.h"
#include "engine/OutsideWork.h"

namespace arstage {

size_t WorkerPool::DefaultThreads() {
#ifdef __EMSCRIPTEN__
  // In a browser each thread is a Web Worker the page starts ahead (its pool has room for
  // these and the few threads parts start of their own, src/app/CMakeLists.txt); a phone's
  // main thread must never wait for one to be made.
  return 4;
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores == 0 ? 2 : cores, 2, 32);
}

WorkerPool::WorkerPool(size_t threads, size_t capacity, std::string name)
    : name_(std::move(name)), capacity_(capacity == 0 ? 1 : capacity) {
  if (threads == 0) threads = DefaultThreads();
  threads_.reserve(threads);
  try {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Run(i); });
  } catch (const std::exception& e) {
    // Fewer threads than asked is still a pool; none at all refuses every job.
    Debug::LogWarning("Worker pool " + name_ + ": " + std::to_string(threads_.size()) + " of " +
                      std::to_string(threads) + " threads started (" + e.what() + ")");
  }
}

WorkerPool::~WorkerPool() { Shutdown(); }

bool WorkerPool::Submit(std::function<void()> job) {
  if (!job) return false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || threads_.empty() || jobs_.size() >= capacity_) return false;
    // Out until the job has run and its closure is gone (what it captured went with it).
    auto out = std::make_shared<OutsideWork::Token>(OutsideWork::Begin());
    jobs_.push_back([job = std::move(job), out] { job(); });
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without holding the mutex, because workers need it to drain the queue; holding it here
  // would deadlock.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard lock(mutex_);
  threads_.clear();
}

size_t WorkerPool::Queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

size_t WorkerPool::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void WorkerPool::Run(size_t index) {
  // The kernel keeps 15 characters of a thread's name.
  const std::string label = name_ + "-" + std::to_string(index);
#ifndef __EMSCRIPTEN__  // a browser's workers have no thread names
  pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
#else
  (void)label;
#endif
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping still runs what was queued: the pool drains before it ends.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    try {
      job();
    } catch (const std::exception& e) {
      Debug::LogError("Exception in a job of " + name_ + ": " + e.what());
    } catch (...) {
      Debug::LogError("Unknown exception in a job of " + name_);
    }
    job = nullptr;  // what the job held goes before it counts as finished
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace arstage
