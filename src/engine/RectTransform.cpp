/*
 * Turns anchors, pivots and size deltas into rectangles and matrices on screen. Resolve climbs
 * from an object to its nearest canvas, takes the screen-sized node from CanvasNode and applies
 * ChildNode once per level on the way down; ParentSize, GetWorldCorners and ScreenRect all rest on
 * it. Nodes are worked out anew on each call, so a changed anchor shows at once, while the
 * component lookups behind them are cached in each RectTransform.
 */
#include "engine/RectTransform.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "engine/UI.h"
#include "engine/UIWidgets.h"

namespace arstage {

// The length of the mapped unit x vector, so a turn does not alter it.
float UiMatrix::ScaleX() const { return std::sqrt(a * a + b * b); }
float UiMatrix::ScaleY() const { return std::sqrt(c * c + d * d); }

Rect UiNode::ScreenRectOf(Rect r) const {
  // All four corners are mapped because a turn can make any of them the extreme one; two opposite
  // corners would give too small a box.
  Vector2 p[4] = {matrix.Apply({r.x, r.y}), matrix.Apply({r.x, r.y + r.height}),
                  matrix.Apply({r.x + r.width, r.y + r.height}), matrix.Apply({r.x + r.width, r.y})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void RectTransform::OnAttached() {
  // Takes the starting position as already synced, so that ChildNode does not count it as a move
  // made since the last layout.
  syncedLocal_ = {transform()->localPosition.x, transform()->localPosition.y};
  synced_ = true;
}

Rect RectTransform::rect() const {
  Vector2 ps = ParentSize();
  // The anchored span plus the delta: anchors 0 to 1 in a 1080 wide parent with a delta of -50
  // give 1030.
  float w = (anchorMax.x - anchorMin.x) * ps.x + sizeDelta.x;
  float h = (anchorMax.y - anchorMin.y) * ps.y + sizeDelta.y;
  return {-pivot.x * w, -pivot.y * h, w, h};
}

Vector2 RectTransform::offsetMin() const {
  return anchoredPosition - Vector2(sizeDelta.x * pivot.x, sizeDelta.y * pivot.y);
}
Vector2 RectTransform::offsetMax() const {
  return anchoredPosition + Vector2(sizeDelta.x * (1 - pivot.x), sizeDelta.y * (1 - pivot.y));
}
void RectTransform::set_offsetMin(Vector2 v) {
  // Read before sizeDelta changes, since the opposite corner must stay where it is. With pivot
  // 0.5, size 100 and position 0, setting the minimum to -70 keeps the maximum at 50: the size
  // becomes 120 and the position -10.
  Vector2 mx = offsetMax();
  sizeDelta = mx - v;
  anchoredPosition = v + Vector2(sizeDelta.x * pivot.x, sizeDelta.y * pivot.y);
}
void RectTransform::set_offsetMax(Vector2 v) {
  Vector2 mn = offsetMin();
  sizeDelta = v - mn;
  anchoredPosition = mn + Vector2(sizeDelta.x * pivot.x, sizeDelta.y * pivot.y);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Vector2 ps = ParentSize();
  // The anchors already supply part of the size, so the delta holds the remainder, which may be
  // negative: 300 wanted across a full 1080 span gives -780.
  if (axis == Axis::Horizontal)
    sizeDelta.x = size - (anchorMax.x - anchorMin.x) * ps.x;
  else
    sizeDelta.y = size - (anchorMax.y - anchorMin.y) * ps.y;
}

void RectTransform::Stretch(float left, float bottom, float right, float top) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  set_offsetMin({left, bottom});
  // Offsets count rightward and upward from the anchor, so an inset from the right or top edge is
  // negative.
  set_offsetMax({-right, -top});
}

void RectTransform::Place(Vector2 anchor, Vector2 pivotPoint, Vector2 position, Vector2 size) {
  anchorMin = anchorMax = anchor;
  pivot = pivotPoint;
  anchoredPosition = position;
  sizeDelta = size;
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  bool horizontal = edge == Edge::Left || edge == Edge::Right;
  bool far = edge == Edge::Right || edge == Edge::Top;
  float a = far ? 1.0f : 0.0f;
  if (horizontal) {
    anchorMin.x = anchorMax.x = a;
    sizeDelta.x = size;
    // The position places the pivot, not the edge. For inset 10, size 100 and pivot 0.5 it is 60
    // from a near edge and -60 from a far one.
    anchoredPosition.x = far ? -inset - size * (1 - pivot.x) : inset + size * pivot.x;
  } else {
    anchorMin.y = anchorMax.y = a;
    sizeDelta.y = size;
    anchoredPosition.y = far ? -inset - size * (1 - pivot.y) : inset + size * pivot.y;
  }
}

Vector2 RectTransform::ParentSize() const {
  const Transform* p = transform()->parent();
  // A canvas is laid out against the screen even when it has a parent, and so is an object at the
  // root.
  if (!p || uilayout::PartsOf(gameObject()).canvas) {
    UiNode n = uilayout::CanvasNode(gameObject());
    return n.size;
  }
  return uilayout::Resolve(p->gameObject()).size;
}

void RectTransform::GetWorldCorners(Vector2 out[4]) const {
  UiNode n = uilayout::Resolve(gameObject());
  Rect r = n.LocalRect();
  out[0] = n.matrix.Apply({r.x, r.y});
  out[1] = n.matrix.Apply({r.x, r.y + r.height});
  out[2] = n.matrix.Apply({r.x + r.width, r.y + r.height});
  out[3] = n.matrix.Apply({r.x + r.width, r.y});
}

Rect RectTransform::ScreenRect() const {
  UiNode n = uilayout::Resolve(gameObject());
  return n.ScreenRectOf(n.LocalRect());
}

float CanvasScaler::ScaleFactorFor(float w, float h) const {
  // Sizes of zero or less would give a zero scale, a division by zero or a logarithm without a
  // finite value.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0) return 1;
  float sx = w / referenceResolution.x, sy = h / referenceResolution.y;
  switch (screenMatchMode) {
    // For a 1080 x 2400 screen and a 1080 x 1920 reference the ratios are 1 and 1.25: Expand takes
    // 1 for a 1080 x 2400 canvas, Shrink takes 1.25 for an 864 x 1920 one.
    case ScreenMatchMode::Expand:
      return std::min(sx, sy);
    case ScreenMatchMode::Shrink:
      return std::max(sx, sy);
    case ScreenMatchMode::MatchWidthOrHeight: {
      // Blended in log space, so halfway between a 2x and a 0.5x scale is 1x.
      float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
      return std::pow(2.0f, std::log2(sx) * (1 - t) + std::log2(sy) * t);
    }
  }
  return 1;
}

namespace uilayout {

RectTransform* RectOf(const GameObject* g) {
  for (auto& c : g->components())
    if (auto* rt = dynamic_cast<RectTransform*>(c.get()); rt && !rt->destroyed()) return rt;
  return nullptr;
}

namespace {
void FindParts(const GameObject* g, UiParts& p) {
  p = UiParts{};
  // Destroyed components are counted too, because PartsOf compares this with the raw list size.
  p.components = g->components().size();
  for (auto& c : g->components()) {
    Component* k = c.get();
    if (k->destroyed()) continue;
    if (dynamic_cast<RectTransform*>(k)) continue;
    if (auto* x = dynamic_cast<Graphic*>(k)) {
      p.graphics.push_back(x);
      continue;
    }
    if (auto* x = dynamic_cast<Selectable*>(k)) {
      p.selectables.push_back(x);
      // A slider is also a drag handler: nothing more to find in it.
      continue;
    }
    // The first of each kind counts; a component is taken as the first kind it is.
    auto first = [k](auto*& slot) {
      using Kind = std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>;
      auto* found = dynamic_cast<Kind*>(k);
      if (found && !slot) slot = found;
      return found != nullptr;
    };
    // The chain stops at the first kind that matches, even if its slot is already taken, so a
    // second canvas is not tried as anything else.
    first(p.canvas) || first(p.scaler) || first(p.group) || first(p.element) || first(p.layoutGroup) ||
        first(p.sizeFitter) || first(p.aspectFitter) || first(p.safeArea) || first(p.mask);
  }
}
}  // namespace

const UiParts& PartsOf(const GameObject* g) {
  if (RectTransform* rt = RectOf(g)) {
    // Components only come and go in whole: a change of count is a change of parts. A
    // destroyed one is still counted until the end of its frame, and skipped here.
    bool stale = rt->parts_.components != g->components().size();
    if (!stale)
      for (Graphic* x : rt->parts_.graphics) stale = stale || x->destroyed();
    if (stale) FindParts(g, rt->parts_);
    return rt->parts_;
  }
  // One buffer per thread serves all objects without a RectTransform, so the next such call
  // overwrites it; read what is needed before calling again.
  thread_local UiParts scratch;
  FindParts(g, scratch);
  return scratch;
}

namespace {
UiMatrix LocalMatrix(const Transform* t, Vector2 position) {
  Vector3 s = t->localScale;
  const Quaternion& q = t->localRotation;
  // Built as move, turn, scale, which applies to a point in reverse: it is scaled about the pivot,
  // then turned, then moved.
  UiMatrix m = UiMatrix::Translate(position.x, position.y);
  if (!(q == Quaternion::Identity())) {
    // Only the turn about the axis facing the viewer shows on a flat canvas.
    Vector3 x = q * Vector3::Right();
    // Dividing by the length keeps a tilt out of the plane from shrinking the object. When the x
    // axis points at the viewer there is no angle to take, and the turn is left out.
    float len = std::sqrt(x.x * x.x + x.y * x.y);
    if (len > 1e-6f) {
      float cs = x.x / len, sn = x.y / len;
      m = m * UiMatrix{cs, sn, -sn, cs, 0, 0};
    }
  }
  if (s.x != 1 || s.y != 1) m = m * UiMatrix::Scale(s.x, s.y);
  return m;
}
}  // namespace

Vector2 LayoutLocalPosition(const RectTransform& rt, Vector2 ps, Vector2 pp) {
  // The anchor reference point: the anchors' span, at the pivot's fraction of it.
  float ax = rt.anchorMin.x + (rt.anchorMax.x - rt.anchorMin.x) * rt.pivot.x;
  float ay = rt.anchorMin.y + (rt.anchorMax.y - rt.anchorMin.y) * rt.pivot.y;
  // Measured from the parent's pivot: a left anchor of 0 under a parent 1080 wide with pivot 0.5
  // gives -540 before anchoredPosition is added.
  return {(ax - pp.x) * ps.x + rt.anchoredPosition.x, (ay - pp.y) * ps.y + rt.anchoredPosition.y};
}

UiNode CanvasNode(const GameObject* canvas) {
  UiNode n;
  n.inCanvas = true;
  float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  auto* scaler = PartsOf(canvas).scaler;
  float k = scaler ? scaler->ScaleFactorFor(sw, sh) : 1;
  if (k <= 0) k = 1;
  n.scaleFactor = k;
  n.size = {sw / k, sh / k};
  n.pivot = {0.5f, 0.5f};
  // The origin is the screen's centre, matching the 0.5 pivot. At 540 x 1200 with k = 0.5 the
  // canvas is 1080 x 2400, and its corner (-540, -1200) lands on pixel (0, 0).
  n.matrix = UiMatrix::Translate(sw / 2, sh / 2) * UiMatrix::Scale(k, k);
  return n;
}

UiNode ChildNode(const UiNode& parent, const GameObject* child) {
  if (PartsOf(child).canvas) return CanvasNode(child);
  RectTransform* rt = RectOf(child);
  UiNode n;
  n.inCanvas = parent.inCanvas;
  n.scaleFactor = parent.scaleFactor;
  const Transform* t = child->transform();
  Vector2 local;
  if (rt) {
    n.size = {(rt->anchorMax.x - rt->anchorMin.x) * parent.size.x + rt->sizeDelta.x,
              (rt->anchorMax.y - rt->anchorMin.y) * parent.size.y + rt->sizeDelta.y};
    n.pivot = rt->pivot;
    local = LayoutLocalPosition(*rt, parent.size, parent.pivot);
    // Adds what other code has moved the object since the last sync, so the move shows before the
    // layout runs again: synced at 100 and now at 130 adds 30.
    if (rt->synced_) local = local + (Vector2(t->localPosition.x, t->localPosition.y) - rt->syncedLocal_);
  } else {
    // A plain object inside a canvas spans its parent, moved by its local position.
    n.size = parent.size;
    n.pivot = parent.pivot;
    local = {t->localPosition.x, t->localPosition.y};
  }
  n.matrix = parent.matrix * LocalMatrix(t, local);
  return n;
}

UiNode Resolve(const GameObject* g) {
  if (!g) return {};
  std::vector<const GameObject*> chain;
  for (const Transform* t = g->transform(); t; t = t->parent()) {
    chain.push_back(t->gameObject());
    if (PartsOf(t->gameObject()).canvas) break;
  }
  // Without a canvas above it the object gets a default node, whose inCanvas is false.
  if (!PartsOf(chain.back()).canvas) return {};
  UiNode n = CanvasNode(chain.back());
  // The chain runs from the object up to the canvas, so it is walked backwards from just below the
  // canvas; an object that is itself the canvas skips the loop.
  for (size_t i = chain.size() - 1; i-- > 0;) n = ChildNode(n, chain[i]);
  return n;
}

}  // namespace uilayout

}  // namespace arstage
