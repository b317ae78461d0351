#pragma once
// The player's one pool of worker threads: every piece of work that leaves the main
// thread and comes back (cache checks of downloaded files, local file loads, zip
// unpacking, driver loads) runs here. The engine owns the instance (Engine::workers()).
//
// Bounded twice over: a fixed number of threads, one per core, created once; and a
// queue with a capacity, so a flood of requests is refused (Submit answers false and
// the caller falls back) instead of growing without limit. Threads are named
// "arstage-work-N", so a debugger or `top -H` tells them apart.
//
// Shutdown drains: it stops taking jobs, lets every queued job run to its end, and
// joins the threads. A job therefore never outlives the engine; one that finishes
// after the main-thread queue closed posts into it and is dropped there.
//
// Two kinds of work stay on dedicated threads of their own and never come here: the
// vision tracker's worker (one long-lived detection loop that keeps its state between
// frames and must not wait behind file work) and the camera capture thread (it blocks
// on the device for each picture). Both are owned by the vision backend.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arstage {

class WorkerPool {
 public:
  // threads 0: DefaultThreads(). capacity: queued jobs (not yet started) at most.
  explicit WorkerPool(size_t threads = 0, size_t capacity = kDefaultCapacity, std::string name = "arstage-work");
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  static constexpr size_t kDefaultCapacity = 4096;
  // One per core the machine reports, at least 2, at most 32.
  static size_t DefaultThreads();

  // Thread-safe. Queues the job; false (the job is dropped) when the queue is full or
  // the pool has shut down. A job that throws is caught and written to the developer
  // log: jobs report their failures themselves, through the main-thread queue.
  bool Submit(std::function<void()> job);

  // Stops taking jobs, runs every queued one, joins the threads. Idempotent; the
  // destructor calls it. Not from inside a job.
  void Shutdown();

  size_t Threads() const { return threads_.size(); }
  // Jobs queued and not yet started.
  size_t Queued() const;
  // Jobs started and not yet finished.
  size_t Running() const;
  const std::string& Name() const { return name_; }

 private:
  void Run(size_t index);

  const std::string name_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace arstage
