#pragma once
// Runs queued actions on the main thread, at the start of the next frame (before any
// Update). Any thread may queue. The queue outlives the engine it belongs to: a worker that
// finishes after the engine is gone queues into a list that nobody runs, instead of
// reaching into a dead engine.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace arstage {

class Engine;

class MainThreadDispatcher {
 public:
  struct Queue {
    std::mutex mutex;
    std::vector<std::function<void()>> actions;
    void Enqueue(std::function<void()> action) {
      std::lock_guard lock(mutex);
      actions.push_back(std::move(action));
    }
  };

  // The dispatcher of the current engine, created on first use (main thread).
  static MainThreadDispatcher& Instance();
  // True when there is an engine to dispatch for.
  static bool Exists();

  // Thread-safe. Throws std::runtime_error when the queue is gone.
  void Enqueue(std::function<void()> action);
  // What a worker thread keeps: it may outlive the dispatcher.
  std::shared_ptr<Queue> SharedQueue() const { return queue_; }

  // Runs what was queued so far (the engine calls this once per frame).
  void RunQueued();

  explicit MainThreadDispatcher(Engine& engine);
  ~MainThreadDispatcher();
  MainThreadDispatcher(const MainThreadDispatcher&) = delete;
  MainThreadDispatcher& operator=(const MainThreadDispatcher&) = delete;

 private:
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  Engine* engine_;
  unsigned long long subscription_ = 0;
};

}  // namespace arstage
