/*
 * Scrolls a content rect inside a viewport by finger, by momentum and by normalized position.
 * Bounds and cursor are first brought into the viewport's local space, where CalculateOffset tells
 * how far the content would stray past its limits. The drag handlers place the content from the
 * finger's travel; LateUpdate moves it when no drag is active, estimates velocity during one, and
 * raises the change event. Moves go through SetContentPosition, which respects the locked axes.
 */
#include "engine/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/Time.h"

namespace arstage {

RectTransform* ScrollRect::ContentRect() const { return content ? content->GetComponent<RectTransform>() : nullptr; }

ScrollRect::Bounds2 ScrollRect::ViewBounds() const {
  GameObject* vp = viewport ? viewport : gameObject();
  UiNode n = uilayout::Resolve(vp);
  Rect r = n.LocalRect();
  return {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
}

ScrollRect::Bounds2 ScrollRect::ContentBounds() const {
  RectTransform* rt = ContentRect();
  // Without content the bounds equal the view, so nothing counts as hidden or out of place.
  if (!rt) return ViewBounds();
  GameObject* vp = viewport ? viewport : gameObject();
  UiNode view = uilayout::Resolve(vp);
  UiNode node = uilayout::Resolve(content);
  // Content corners mapped into the viewport's local space (no turns inside a list).
  Rect r = node.LocalRect();
  // A scale of zero or below is replaced by 1, which keeps the divisions below finite.
  float k = view.matrix.ScaleX() > 0 ? view.matrix.ScaleX() : 1;
  float ky = view.matrix.ScaleY() > 0 ? view.matrix.ScaleY() : 1;
  Vector2 a = node.matrix.Apply({r.x, r.y}), b = node.matrix.Apply({r.x + r.width, r.y + r.height});
  Vector2 o = view.matrix.Apply({0, 0});
  Vector2 mn{(std::min(a.x, b.x) - o.x) / k, (std::min(a.y, b.y) - o.y) / ky};
  Vector2 mx{(std::max(a.x, b.x) - o.x) / k, (std::max(a.y, b.y) - o.y) / ky};
  return {mn, mx};
}

Vector2 ScrollRect::LocalCursor(Vector2 screen) const {
  GameObject* vp = viewport ? viewport : gameObject();
  UiNode view = uilayout::Resolve(vp);
  float k = view.matrix.ScaleX() > 0 ? view.matrix.ScaleX() : 1;
  float ky = view.matrix.ScaleY() > 0 ? view.matrix.ScaleY() : 1;
  Vector2 o = view.matrix.Apply({0, 0});
  return {(screen.x - o.x) / k, (screen.y - o.y) / ky};
}

// Returns the correction to add after moving the content by delta so that it stays within its
// limits. With a view from 0 to 100 and content from 0 to 300, a delta of 20 leaves a gap at the
// left, so the x offset is -20.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset{};
  if (movementType == MovementType::Unrestricted || !ContentRect()) return offset;
  Bounds2 view = ViewBounds(), c = ContentBounds();
  if (horizontal) {
    float mn = c.min.x + delta.x, mx = c.max.x + delta.x;
    // Content narrower than the view keeps its left edge at the view's.
    if (mn > view.min.x)
      offset.x = view.min.x - mn;
    else if (mx < view.max.x)
      offset.x = view.max.x - mx;
    // Overrides the choice above, which could align the right edge instead: content from -10 to 50
    // in a view from 0 to 100 first gets 50, then 10 here.
    if (c.size().x < view.size().x) offset.x = view.min.x - mn;
  }
  if (vertical) {
    float mn = c.min.y + delta.y, mx = c.max.y + delta.y;
    // Content shorter than the view keeps its top edge at the view's.
    if (mx < view.max.y)
      offset.y = view.max.y - mx;
    else if (mn > view.min.y)
      offset.y = view.min.y - mn;
    if (c.size().y < view.size().y) offset.y = view.max.y - mx;
  }
  return offset;
}

void ScrollRect::SetContentPosition(Vector2 p) {
  RectTransform* rt = ContentRect();
  if (!rt) return;
  // A locked axis keeps its present coordinate, whatever the caller asked for.
  if (!horizontal) p.x = rt->anchoredPosition.x;
  if (!vertical) p.y = rt->anchoredPosition.y;
  if (p == rt->anchoredPosition) return;
  // Keep localPosition in step so the layout does not see an outside move.
  Vector2 d = p - rt->anchoredPosition;
  rt->anchoredPosition = p;
  Vector3& lp = content->transform()->localPosition;
  lp.x += d.x;
  lp.y += d.y;
  rt->syncedLocal_ = rt->syncedLocal_ + d;
}

// Turns an overshoot into a smaller one that grows ever more slowly and stays below the view size.
// For 100 past the edge of a 200 view: 1 - 1 / 1.275 is about 0.216, so about 43 units show.
static float RubberDelta(float over, float viewSize) {
  if (viewSize <= 0) return 0;
  return (1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

void ScrollRect::OnInitializePotentialDrag(const PointerEventData&) { velocity = {}; }

void ScrollRect::OnBeginDrag(const PointerEventData& e) {
  // While one finger drags, a second one cannot take over; OnDrag and OnEndDrag ignore it by its
  // id.
  if (!isActiveAndEnabled() || !ContentRect() || dragging_) return;
  dragging_ = true;
  dragFinger_ = e.fingerId;
  // From where the finger went down: the content catches up with the finger at once
  // instead of lagging it by the drag threshold.
  pointerStart_ = LocalCursor(e.pressPosition);
  contentStart_ = ContentRect()->anchoredPosition;
}

void ScrollRect::OnDrag(const PointerEventData& e) {
  if (!dragging_ || e.fingerId != dragFinger_ || !ContentRect()) return;
  Vector2 cursor = LocalCursor(e.position);
  Vector2 position = contentStart_ + (cursor - pointerStart_);
  // The bounds are measured at the content's current place, so the delta is taken from there and
  // not from the drag's start.
  Vector2 offset = CalculateOffset(position - ContentRect()->anchoredPosition);
  position = position + offset;
  if (movementType == MovementType::Elastic) {
    Bounds2 view = ViewBounds();
    // The position now sits exactly at the edge. The offset points back towards the view, so
    // subtracting its damped value leaves part of the overshoot visible: an offset of -100 in a
    // 200 view puts the content about 43 past the edge.
    if (offset.x != 0) position.x -= RubberDelta(offset.x, view.size().x);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, view.size().y);
  }
  SetContentPosition(position);
}

void ScrollRect::OnEndDrag(const PointerEventData& e) {
  if (e.fingerId == dragFinger_) {
    dragging_ = false;
    dragFinger_ = -1;
  }
}

void ScrollRect::LateUpdate() {
  RectTransform* rt = ContentRect();
  if (!rt) return;
  float dt = Time::unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
  // Content at rest inside its limits skips this block, and a zero time step moves nothing.
  if (!dragging_ && (offset.x != 0 || offset.y != 0 || velocity.x != 0 || velocity.y != 0) && dt > 0) {
    Vector2 position = rt->anchoredPosition;
    for (int axis = 0; axis < 2; ++axis) {
      float& v = axis == 0 ? velocity.x : velocity.y;
      float& pos = axis == 0 ? position.x : position.y;
      float off = axis == 0 ? offset.x : offset.y;
      if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) {
        v = 0;
        continue;
      }
      if (movementType == MovementType::Elastic && off != 0) {
        // A critically damped spring back to the edge over about `elasticity` seconds.
        float smooth = std::max(0.0001f, elasticity);
        float omega = 2 / smooth;
        float x = omega * dt;
        // Approximates e to the power -x. With elasticity 0.1 and a step of 0.02, omega is 20, x
        // is 0.4 and ex about 0.67; content at rest 100 past the edge then moves to about 93.8
        // past it.
        float ex = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
        float change = -off;
        float temp = (v + omega * change) * dt;
        v = (v - omega * temp) * ex;
        // pos + off is the edge itself; the last term is the distance still left to it.
        pos = pos + off + (change + temp) * ex;
        if (std::fabs(v) < 1) v = 0;
      } else if (inertia) {
        // The rate is the share of speed kept per second, so raising it to dt gives the same
        // slowdown at any frame rate.
        v *= std::pow(decelerationRate, dt);
        // Cuts off the endless tail of the decay, so that the content comes to rest.
        if (std::fabs(v) < 1) v = 0;
        pos += v * dt;
      } else {
        v = 0;
      }
    }
    // Trims the step so that it ends at the edge, measured from the place the content still has.
    if (movementType == MovementType::Clamped) position = position + CalculateOffset(position - rt->anchoredPosition);
    SetContentPosition(position);
  }
  // Estimates the speed that inertia carries on with after release. Blending smooths out uneven
  // finger events: a step of 0.02 takes over a fifth of the difference, and steps of 0.1 or longer
  // take all of it.
  if (dragging_ && inertia && dt > 0 && hasPrev_) {
    Vector2 now = (rt->anchoredPosition - prevPosition_) / dt;
    float k = std::min(1.0f, dt * 10);
    velocity = velocity + (now - velocity) * k;
  }
  // The first run just records the position, as there is no earlier one to compare with.
  if (!hasPrev_ || !(rt->anchoredPosition == prevPosition_)) {
    if (hasPrev_) onValueChanged.Raise({horizontalNormalizedPosition(), verticalNormalizedPosition()});
    prevPosition_ = rt->anchoredPosition;
    hasPrev_ = true;
  }
}

// Gives 0 when the lower edges of content and view meet and 1 when the upper edges do. A view from
// 0 to 100 over content from -50 to 250 hides 200, so the result is 50 / 200 = 0.25. Overscrolled
// content gives values outside 0 to 1.
float ScrollRect::Normalized(int axis) const {
  const float stored = axis == 0 ? horizontal_ : vertical_;
  if (!ContentRect()) return stored;
  Bounds2 view = ViewBounds(), c = ContentBounds();
  float hidden = axis == 0 ? c.size().x - view.size().x : c.size().y - view.size().y;
  // With next to nothing hidden the ratio would be meaningless or divide by zero, so the last
  // value set is returned.
  if (hidden <= 0.5f) return stored;
  float v = axis == 0 ? (view.min.x - c.min.x) / hidden : (view.min.y - c.min.y) / hidden;
  return v;
}

void ScrollRect::SetNormalized(float value, int axis) {
  RectTransform* rt = ContentRect();
  if (!rt) return;
  Bounds2 view = ViewBounds(), c = ContentBounds();
  float hidden = axis == 0 ? c.size().x - view.size().x : c.size().y - view.size().y;
  if (hidden <= 0) return;
  float viewMin = axis == 0 ? view.min.x : view.min.y;
  float contentMin = axis == 0 ? c.min.x : c.min.y;
  // The inverse of Normalized: 0.25 with 200 hidden and the view's minimum at 0 puts the content's
  // minimum at -50.
  float targetMin = viewMin - value * hidden;
  Vector2 p = rt->anchoredPosition;
  (axis == 0 ? p.x : p.y) += targetMin - contentMin;
  // SetContentPosition drops changes on a locked axis, so this axis is unlocked for the call and
  // both flags are restored afterwards.
  bool h = horizontal, v = vertical;
  horizontal = horizontal || axis == 0;
  vertical = vertical || axis == 1;
  SetContentPosition(p);
  horizontal = h;
  vertical = v;
  velocity = {};
}

float ScrollRect::verticalNormalizedPosition() const { return Normalized(1); }
float ScrollRect::horizontalNormalizedPosition() const { return Normalized(0); }

void ScrollRect::set_verticalNormalizedPosition(float v) {
  // Stored even if the content cannot scroll yet, since Normalized falls back to it.
  vertical_ = std::clamp(v, 0.0f, 1.0f);
  SetNormalized(vertical_, 1);
  onValueChanged.Raise({horizontalNormalizedPosition(), verticalNormalizedPosition()});
}
void ScrollRect::set_horizontalNormalizedPosition(float v) {
  horizontal_ = std::clamp(v, 0.0f, 1.0f);
  SetNormalized(horizontal_, 0);
  onValueChanged.Raise({horizontalNormalizedPosition(), verticalNormalizedPosition()});
}

}  // namespace arstage
