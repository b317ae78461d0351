#pragma once
// Routines: C++20 coroutines run by the engine on the main thread, owned by a component.
//
//   Routine Blink() {
//     while (true) { co_await WaitForSeconds(0.5f); Toggle(); }
//   }
//   StartRoutine(Blink());
//
// A routine runs at once up to its first wait. Waits: NextFrame(), WaitForSeconds (scaled
// time), WaitForSecondsRealtime, EndOfFrame(), WaitUntil/WaitWhile (checked once per frame),
// an AsyncOperation, or another Routine (which runs inline and resumes the caller when done).
//
// g++ 12 destroys a temporary twice when it is nested inside the awaited expression (a
// lambda holding a shared_ptr passed to WaitUntil, say): capture plain pointers or name
// the awaitable in a variable first.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace arstage {

class Component;
class AsyncOperation;
using RoutineHandle = std::uint64_t;

namespace detail {
enum class WaitKind { NextFrame, ScaledTime, RealTime, EndOfFrame, Condition, Operation };
struct RoutineTask;
RoutineTask* CurrentTask();
bool CurrentTaskStopped();
void SetWait(WaitKind kind, double until, std::function<bool()> cond, std::coroutine_handle<> leaf);
void ReportRoutineException(std::exception_ptr e);
}  // namespace detail

class Routine {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    bool runningInline = false;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto& p = h.promise();
        // Finished while the caller was starting it: the caller just carries on.
        if (p.runningInline || !p.continuation || detail::CurrentTaskStopped()) return std::noop_coroutine();
        return p.continuation;
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { detail::ReportRoutineException(std::current_exception()); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() {
    auto h = h_;
    h_ = {};
    return h;
  }
  bool Done() const { return !h_ || h_.done(); }

  // Awaiting a routine from another routine.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  bool await_suspend(std::coroutine_handle<> parent) {
    h_.promise().continuation = parent;
    h_.promise().runningInline = true;
    h_.resume();
    h_.promise().runningInline = false;
    return !h_.done();  // done at once: resume the caller without suspending
  }
  void await_resume() const noexcept {}

 private:
  Handle h_;
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { detail::SetWait(detail::WaitKind::NextFrame, 0, nullptr, h); }
  void await_resume() const noexcept {}
};

struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { detail::SetWait(detail::WaitKind::EndOfFrame, 0, nullptr, h); }
  void await_resume() const noexcept {}
};

struct WaitForSeconds {
  float seconds;
  explicit WaitForSeconds(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

struct WaitForSecondsRealtime {
  float seconds;
  explicit WaitForSecondsRealtime(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> predicate;
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const { return predicate(); }
  void await_suspend(std::coroutine_handle<> h) { detail::SetWait(detail::WaitKind::Condition, 0, predicate, h); }
  void await_resume() const noexcept {}
};

struct WaitWhile {
  std::function<bool()> predicate;
  explicit WaitWhile(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const { return !predicate(); }
  void await_suspend(std::coroutine_handle<> h) {
    auto p = predicate;
    detail::SetWait(
        detail::WaitKind::Condition, 0, [p] { return !p(); }, h);
  }
  void await_resume() const noexcept {}
};

}  // namespace arstage
