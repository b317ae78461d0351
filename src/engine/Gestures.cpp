#include "engine/Gestures.h"

#include "engine/Engine.h"

namespace arstage {

Gestures& Gestures::Current() { return Engine::Current()->gestures(); }

void Gestures::Update(const InputState& input) {
  // Fingers that lifted this frame still report their last movement, but are no longer down.
  std::vector<Touch> down;
  for (const Touch& t : input.touches())
    if (t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled) down.push_back(t);
  fingerCount_ = static_cast<int>(down.size());
  movement_ = down.empty() ? Vector2{} : down.front().deltaPosition;
  pinchDelta_ = 0;

  if (down.size() == 2) {
    float d = (down[0].position - down[1].position).Magnitude();
    bool same = pinching_ && ((down[0].fingerId == fingerA_ && down[1].fingerId == fingerB_) ||
                              (down[0].fingerId == fingerB_ && down[1].fingerId == fingerA_));
    if (same) pinchDelta_ = d - distance_;
    pinching_ = true;
    fingerA_ = down[0].fingerId;
    fingerB_ = down[1].fingerId;
    distance_ = d;
  } else {
    pinching_ = false;
    fingerA_ = fingerB_ = -1;
    distance_ = 0;
  }

  // Handlers may subscribe or unsubscribe while these run; each raise works on its own copy.
  for (const Touch& t : down) FingerDown.Raise(t);
  if (pinchDelta_ != 0) Pinch.Raise(pinchDelta_);
}

}  // namespace arstage
