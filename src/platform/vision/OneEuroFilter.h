#pragma once
// One-euro filter: a low-pass whose cut-off rises with speed, so a still
// value stops jittering while a moving one follows without visible lag.
#include <cmath>
#include <numbers>

namespace arstage::vision {

class OneEuroFilter {
 public:
  // `minCutoff` Hz at rest, rising `beta` Hz per unit/second of speed.
  double Filter(double x, double dt, double minCutoff, double beta) {
    if (!init_) {
      init_ = true;
      x_ = x;
      dx_ = 0;
      return x;
    }
    double dx = (x - x_) / dt;
    dx_ += Alpha(dt, 1.0) * (dx - dx_);
    double cutoff = minCutoff + beta * std::abs(dx_);
    x_ += Alpha(dt, cutoff) * (x - x_);
    return x_;
  }
  void Reset() { init_ = false; }

 private:
  static double Alpha(double dt, double cutoff) {
    double tau = 1.0 / (2 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / dt);
  }
  bool init_ = false;
  double x_ = 0, dx_ = 0;
};

}  // namespace arstage::vision
