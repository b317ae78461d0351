#pragma once
// Reports horizontal swipes over its graphic: a finger that goes down and comes up at
// least m_MinDistance pixels to the left or right. The screen binds its own page logic to
// the two events.
#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class SwipeArea : public Component, public IPointerDownHandler, public IPointerUpHandler {
 public:
  float m_MinDistance = 120;
  Event<> onSwipeLeft;   // the finger went left: the next page
  Event<> onSwipeRight;  // the finger went right: the previous page

  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  Vector2 press_{};
  int finger_ = -1;
};

}  // namespace arstage
