#pragma once
// Finger gestures read from the engine's touches, once per frame right after input is
// taken (before any Update): the movement of each finger that is down, and the pinch of
// two fingers. Content gestures subscribe to the events; UI code can read the frame view.
//
//   FingerDown  raised every frame for every finger that is down, with its movement since
//               the last frame (pixels; (0, 0) while it rests).
//   Pinch       raised every frame in which exactly two fingers are down and the distance
//               between them changed, with the change since the last pinch event (pixels,
//               positive when spreading). The frame the second finger lands only takes the
//               starting distance.
#include <vector>

#include "engine/Event.h"
#include "engine/Input.h"
#include "engine/Math.h"

namespace arstage {

class Gestures {
 public:
  // The gestures of the current engine.
  static Gestures& Current();

  Event<const Touch&> FingerDown;
  Event<float> Pinch;

  // Frame view.
  int FingerCount() const { return fingerCount_; }
  // The movement of the first finger down this frame ((0, 0) without one).
  Vector2 FingerMovement() const { return movement_; }
  bool IsPinching() const { return pinching_; }
  // Distance between the two fingers of a pinch; 0 when there is none.
  float PinchDistance() const { return pinching_ ? distance_ : 0; }
  // Change of that distance this frame; 0 without a pinch or on its first frame.
  float PinchDelta() const { return pinchDelta_; }

  // Called by the frame loop with the frame's touches.
  void Update(const InputState& input);

 private:
  int fingerCount_ = 0;
  Vector2 movement_;
  bool pinching_ = false;
  int fingerA_ = -1, fingerB_ = -1;
  float distance_ = 0;
  float pinchDelta_ = 0;
};

}  // namespace arstage
