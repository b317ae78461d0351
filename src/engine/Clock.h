#pragma once
#include <chrono>

namespace arstage {

// Source of real time for the frame loop. Tests use the virtual clock and step frames;
// the app uses the steady clock.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual double Now() const = 0;                      // seconds since an arbitrary start
  virtual void AdvanceFrame(double frameSeconds) = 0;  // called once per frame before it runs
  virtual bool IsVirtual() const = 0;
};

class VirtualClock : public IClock {
 public:
  double Now() const override { return now_; }
  void AdvanceFrame(double frameSeconds) override { now_ += frameSeconds; }
  bool IsVirtual() const override { return true; }
  // Moves real time on without running frames (a stalled device, a long hang).
  void Skip(double seconds) { now_ += seconds; }

 private:
  double now_ = 0;
};

class SteadyClock : public IClock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void AdvanceFrame(double) override {}
  bool IsVirtual() const override { return false; }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace arstage
