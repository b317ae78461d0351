#pragma once
// Pacing of a recorded source's pictures by their timestamps, so that a clip plays at
// its own rate whatever the player's frame rate. The first picture after any pause in
// reading sets the schedule; a picture taken far behind its time starts it again, so a
// slow stretch of frames is not followed by a rush to catch up.

namespace arstage {

class PicturePacer {
 public:
  // Whether the picture stamped `pictureTime` may be taken at clock time `now`.
  bool Due(double now, double pictureTime) {
    if (!paced_) {
      paced_ = true;
      offset_ = now - pictureTime;
      return true;
    }
    const double late = now - (offset_ + pictureTime);
    if (late < 0) return false;
    if (late > kMaxLag) offset_ = now - pictureTime;
    return true;
  }
  // The next picture sets the schedule again.
  void Reset() { paced_ = false; }

 private:
  // How far a picture may be taken behind its time before pacing starts again from it.
  static constexpr double kMaxLag = 0.25;
  bool paced_ = false;
  // The clock's time minus the picture's time at which pictures are due.
  double offset_ = 0;
};

}  // namespace arstage
