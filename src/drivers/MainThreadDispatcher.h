#pragma once
// Runs queued actions on the main thread, at the start of the next frame (before any
// Update), through the engine's main-thread queue. Any thread may queue. Workers keep the
// queue itself: one that finishes after the engine is gone queues into a closed queue, not
// into a dead engine.
#include <functional>
#include <memory>

namespace arstage {

class Engine;
class MainThreadQueue;

class MainThreadDispatcher {
 public:
  // The dispatcher of the current engine, created on first use (main thread). Throws
  // std::runtime_error when there is no engine.
  static MainThreadDispatcher& Instance();
  // True when there is an engine to dispatch for.
  static bool Exists();

  // Thread-safe. Throws std::runtime_error when the engine has shut down.
  void Enqueue(std::function<void()> action);
  // What a worker thread keeps: it may outlive the dispatcher.
  std::shared_ptr<MainThreadQueue> SharedQueue() const { return queue_; }

  explicit MainThreadDispatcher(Engine& engine);

 private:
  std::shared_ptr<MainThreadQueue> queue_;
};

}  // namespace arstage
