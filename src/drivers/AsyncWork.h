#pragma once
// Work handed to the engine's worker pool whose result comes back on the main thread through
// the main-thread dispatcher: file reads, picture and sound decoding, model parsing, archive
// extraction. The handle cancels: a cancelled job delivers nothing, and work that checks the
// flag (extraction) stops early.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "drivers/MainThreadDispatcher.h"
#include "engine/Engine.h"
#include "engine/WorkerPool.h"

namespace arstage {

class AsyncHandle {
 public:
  struct State {
    std::atomic<bool> cancelled{false};
    bool finished = false;  // main thread only: the result was delivered
  };
  AsyncHandle() = default;
  explicit AsyncHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}

  // Nothing is delivered after this; the work itself is asked to stop.
  void Dispose() {
    if (state_) state_->cancelled = true;
    state_.reset();
  }
  bool Pending() const { return state_ && !state_->finished && !state_->cancelled; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

// Runs work(cancelFlag) on the engine's worker pool, then done(result) on the main thread,
// or failed(message) when the work threw. A job cancelled before it started does no work.
// Throws std::runtime_error when there is no engine to come back to, or when the pool
// takes no more work (full, or shutting down).
template <class T>
AsyncHandle RunOnWorker(std::function<T(const std::atomic<bool>& cancel)> work, std::function<void(T)> done,
                        std::function<void(const std::string&)> failed) {
  auto state = std::make_shared<AsyncHandle::State>();
  auto queue = MainThreadDispatcher::Instance().SharedQueue();
  const bool queued = Engine::Current()->workers().Submit(
      [state, queue, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
        if (state->cancelled) return;
        std::function<void()> deliver;
        try {
          T result = work(state->cancelled);
          deliver = [state, done = std::move(done), result = std::make_shared<T>(std::move(result))]() mutable {
            if (state->cancelled || state->finished) return;
            state->finished = true;
            if (done) done(std::move(*result));
          };
        } catch (const std::exception& e) {
          std::string message = e.what();
          deliver = [state, failed = std::move(failed), message] {
            if (state->cancelled || state->finished) return;
            state->finished = true;
            if (failed) failed(message);
          };
        } catch (...) {
          deliver = [state, failed = std::move(failed)] {
            if (state->cancelled || state->finished) return;
            state->finished = true;
            if (failed) failed("Unknown failure on a worker thread");
          };
        }
        queue->Post(std::move(deliver));
      });
  if (!queued) throw std::runtime_error("the worker pool takes no more work");
  return AsyncHandle(state);
}

// A token that turns false when its owner dies: callbacks that may arrive late hold a weak
// reference and check it before touching the owner.
using LifeToken = std::shared_ptr<int>;
using WeakLife = std::weak_ptr<int>;
inline LifeToken MakeLifeToken() { return std::make_shared<int>(0); }

}  // namespace arstage

namespace arstage {

// A worker's result, read by a routine that waits for it.
template <class T>
struct AsyncSlot {
  bool done = false;
  bool ok = false;
  T value{};
  std::string error;
};

// Starts work on a worker thread; the slot fills on the main thread. Disposing the handle
// leaves the slot unfilled.
template <class T>
AsyncHandle StartAsync(std::function<T(const std::atomic<bool>& cancel)> work, std::shared_ptr<AsyncSlot<T>> slot) {
  return RunOnWorker<T>(
      std::move(work),
      [slot](T value) {
        slot->value = std::move(value);
        slot->ok = true;
        slot->done = true;
      },
      [slot](const std::string& error) {
        slot->error = error;
        slot->done = true;
      });
}

// Disposes a handle when the routine that waits for it ends or is stopped.
struct DisposeOnExit {
  AsyncHandle& handle;
  ~DisposeOnExit() { handle.Dispose(); }
};

}  // namespace arstage
