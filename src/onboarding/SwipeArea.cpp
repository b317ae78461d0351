/*
 * Compares where a finger went down with where the same finger came up, and raises at most one
 * event for that stroke.
 */
#include "onboarding/SwipeArea.h"

#include <cmath>

namespace arstage {

void SwipeArea::OnPointerDown(const PointerEventData& e) {
  press_ = e.position;
  finger_ = e.fingerId;
}

void SwipeArea::OnPointerUp(const PointerEventData& e) {
  if (e.fingerId != finger_) return;
  finger_ = -1;
  // With the minimum at 120, dx -150 and dy 90 is a left swipe, while dx 150 and dy 160 is none.
  float dx = e.position.x - press_.x;
  float dy = e.position.y - press_.y;
  // Mostly sideways, and far enough.
  if (std::abs(dx) < m_MinDistance || std::abs(dx) < std::abs(dy)) return;
  if (dx < 0)
    onSwipeLeft.Raise();
  else
    onSwipeRight.Raise();
}

}  // namespace arstage
