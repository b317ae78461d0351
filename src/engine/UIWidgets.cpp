/*
 * Works out clip rects and turns pointer input into slider values, page turns and centred list
 * rows. Geometry is read through uilayout::Resolve and written back as anchors for the slider, or
 * through MoveAnchored for the two scrolling widgets. Slider input funnels into Set, which stores,
 * redraws and then notifies. The page view and the vertical scroller split their work: events or
 * calls choose a target, and LateUpdate moves towards it over the following frames. Both count
 * only active children, so hiding a child renumbers those after it.
 */
#include "engine/UIWidgets.h"

#include <algorithm>
#include <cmath>

#include "engine/Time.h"

namespace arstage {

namespace {
Rect Intersect(Rect a, Rect b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// A point on screen in an object's local space (origin at its pivot, canvas units).
Vector2 ToLocal(const UiNode& n, Vector2 screen) {
  // Applies the inverse of the node's 2x2 part after removing its translation. With scale 2 and tx
  // 100, screen x 140 becomes local 20. A collapsed matrix, such as one with zero scale, has no
  // inverse, so the default vector is returned instead of dividing by nearly zero.
  const UiMatrix& m = n.matrix;
  float det = m.a * m.d - m.b * m.c;
  if (std::fabs(det) < 1e-12f) return {};
  float x = screen.x - m.tx, y = screen.y - m.ty;
  return {(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det};
}

// Shifts the anchored position, the local position and syncedLocal_ by the same delta, so the gap
// between localPosition and syncedLocal_ stays as it was. Updating only one of them would break
// that agreement.
void MoveAnchored(RectTransform* rt, Vector2 to) {
  Vector2 d = to - rt->anchoredPosition;
  if (d.x == 0 && d.y == 0) return;
  rt->anchoredPosition = to;
  Vector3& lp = rt->transform()->localPosition;
  lp.x += d.x;
  lp.y += d.y;
  rt->syncedLocal_ = rt->syncedLocal_ + d;
}
}  // namespace

Rect RectMask2D::ClipRect() const {
  UiNode n = uilayout::Resolve(gameObject());
  Rect r = n.inCanvas ? n.ScreenRectOf(n.LocalRect()) : Rect{0, 0, static_cast<float>(Screen::width()),
                                                                 static_cast<float>(Screen::height())};
  // Disabled masks are skipped but the walk goes on past them, so each enabled mask up to the root
  // narrows the result.
  for (const Transform* t = transform()->parent(); t; t = t->parent())
    if (auto* m = t->gameObject()->GetComponent<RectMask2D>(); m && m->enabled()) {
      UiNode pn = uilayout::Resolve(t->gameObject());
      r = Intersect(r, pn.ScreenRectOf(pn.LocalRect()));
    }
  return r;
}

// --- Slider ---

float Slider::normalizedValue() const {
  // An empty range would divide by zero. An inverted one works: with minValue 10, maxValue 0 and
  // value 3 the result is -7 / -10 = 0.7.
  if (maxValue == minValue) return 0;
  return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}
void Slider::set_normalizedValue(float v) { set_value(minValue + (maxValue - minValue) * std::clamp(v, 0.0f, 1.0f)); }
void Slider::set_value(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

// The bounds are sorted first because std::clamp needs lo <= hi and minValue may be the larger.
// Visuals are refreshed even for an unchanged value, which picks up edits to the range or
// direction. The event comes last, so listeners read the new value.
void Slider::Set(float v, bool notify) {
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  bool changed = v != value_;
  value_ = v;
  UpdateVisuals();
  if (changed && notify) onValueChanged.Raise(v);
}

// Only the anchors along the sliding axis change; the other axis keeps its setup. At 0.25 a
// LeftToRight fill spans 0..0.25 and a RightToLeft one 0.75..1, with the handle at 0.25 or 0.75.
void Slider::UpdateVisuals() {
  float n = normalizedValue();
  bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  int axis = vertical ? 1 : 0;
  auto set = [&](Vector2& v, float x) { (axis == 0 ? v.x : v.y) = x; };
  if (fillRect) {
    Vector2 mn = fillRect->anchorMin, mx = fillRect->anchorMax;
    if (reverse) set(mn, 1 - n), set(mx, 1);
    else set(mn, 0), set(mx, n);
    fillRect->anchorMin = mn;
    fillRect->anchorMax = mx;
  }
  if (handleRect) {
    Vector2 mn = handleRect->anchorMin, mx = handleRect->anchorMax;
    float at = reverse ? 1 - n : n;
    set(mn, at);
    set(mx, at);
    handleRect->anchorMin = mn;
    handleRect->anchorMax = mx;
  }
}

void Slider::SetFromPointer(Vector2 screen) {
  // The track is the fill's parent (or the slider's own rect).
  GameObject* track = fillRect && fillRect->transform()->parent() ? fillRect->transform()->parent()->gameObject()
                      : handleRect && handleRect->transform()->parent() ? handleRect->transform()->parent()->gameObject()
                                                                        : gameObject();
  UiNode n = uilayout::Resolve(track);
  // Working in the track's local space makes the canvas scale and position drop out. On a track
  // 200 wide starting at -100, a press at local x 50 gives 0.75, or 0.25 when reversed.
  Vector2 p = ToLocal(n, screen);
  Rect r = n.LocalRect();
  bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  float f = vertical ? (r.height > 0 ? (p.y - r.y) / r.height : 0) : (r.width > 0 ? (p.x - r.x) / r.width : 0);
  f = std::clamp(f, 0.0f, 1.0f);
  set_normalizedValue(reverse ? 1 - f : f);
}

void Slider::OnPointerDown(const PointerEventData& e) {
  if (IsInteractable()) SetFromPointer(e.position);
}
void Slider::OnInitializePotentialDrag(const PointerEventData&) {}
void Slider::OnDrag(const PointerEventData& e) {
  if (IsInteractable()) SetFromPointer(e.position);
}

// --- Page view ---

int PageView::pageCount() const {
  if (!content) return 0;
  int n = 0;
  Transform* t = content->transform();
  for (size_t i = 0; i < t->childCount(); ++i)
    if (t->GetChild(i)->gameObject()->activeSelf()) ++n;
  return n;
}

float PageView::PageWidth() const { return uilayout::Resolve(gameObject()).size.x; }
// Later pages lie to the right, so the row moves left to show them: page 2 at width 800 needs x =
// -1600.
float PageView::OffsetOf(int page) const { return -PageWidth() * static_cast<float>(page); }

// Pointer positions are in screen pixels and anchored positions in canvas units. At scale 2 a 100
// pixel drag moves the content 50 units; a scale of zero or less falls back to 1.
float PageView::UnitsPerPixel() const {
  float k = uilayout::Resolve(gameObject()).matrix.ScaleX();
  return k > 0 ? 1 / k : 1;
}

void PageView::SetX(float x) {
  if (!content) return;
  MoveAnchored(content, {x, content->anchoredPosition.y});
}

void PageView::Start() {
  if (content) SetX(OffsetOf(page_));
}

// Asking for the current page raises no event but still moves the content, which is how a weak
// swipe springs back. With animation onPageChanged is raised as the glide starts, not when it
// ends; IsSettling tells the two apart.
void PageView::GoToPage(int page, bool animate) {
  int n = pageCount();
  if (n <= 0 || !content) return;
  page = std::clamp(page, 0, n - 1);
  bool changed = page != page_;
  page_ = page;
  if (animate) {
    from_ = content->anchoredPosition.x;
    to_ = OffsetOf(page);
    t_ = 0;
    settling_ = true;
  } else {
    settling_ = false;
    SetX(OffsetOf(page));
  }
  if (changed) onPageChanged.Raise(page);
}

void PageView::OnInitializePotentialDrag(const PointerEventData&) {}

void PageView::OnBeginDrag(const PointerEventData& e) {
  if (dragging_ || !content) return;
  dragging_ = true;
  settling_ = false;
  finger_ = e.fingerId;
  // Taken from where the content is now, so catching a page in mid-glide does not make it jump.
  startX_ = content->anchoredPosition.x;
  pressX_ = e.pressPosition.x;
  lastX_ = e.position.x;
  lastTime_ = pressTime_ = Time::realtimeSinceStartup();
  speed_ = 0;
  // Applies the distance already covered between press and drag start. lastX_ equals this
  // position, so the first speed sample is zero.
  OnDrag(e);
}

void PageView::OnDrag(const PointerEventData& e) {
  if (!dragging_ || e.fingerId != finger_ || !content) return;
  float k = UnitsPerPixel();
  // Computed from the press point each time instead of adding up steps, so the halving below never
  // compounds. With the first page at 0, a pull to x = 100 shows 50.
  float x = startX_ + (e.position.x - pressX_) * k;
  // Past the first and last page the row follows the finger only half-way.
  float lo = OffsetOf(std::max(0, pageCount() - 1)), hi = OffsetOf(0);
  if (x > hi) x = hi + (x - hi) * 0.5f;
  if (x < lo) x = lo + (x - lo) * 0.5f;
  if (turnsPages) SetX(x);
  float dt = static_cast<float>(Time::unscaledDeltaTime());
  // Averages the newest sample half and half with the history, to damp jitter. From rest, 20 units
  // in 0.016 s is 1250 units/s, which leaves speed_ at 625.
  if (dt > 0) speed_ = speed_ * 0.5f + ((e.position.x - lastX_) * k / dt) * 0.5f;
  lastX_ = e.position.x;
}

void PageView::OnEndDrag(const PointerEventData& e) {
  if (!dragging_ || e.fingerId != finger_) return;
  dragging_ = false;
  finger_ = -1;
  float moved = (e.position.x - pressX_) * UnitsPerPixel();
  float width = PageWidth();
  int dir = 0;  // +1: next page (finger went left)
  // Distance or speed can trigger the turn, but the direction comes from the total movement alone.
  // At width 800 and turnFraction 0.2 the distance needed is 160 units.
  if (std::fabs(moved) >= width * turnFraction || std::fabs(speed_) >= flickSpeed) dir = moved < 0 ? 1 : -1;
  if (dir > 0) onSwipeLeft.Raise();
  if (dir < 0) onSwipeRight.Raise();
  // With dir 0 this glides back to the same page, and GoToPage clamps a swipe past either end.
  // page_ is read after the swipe events, so a page change made by their listeners counts here.
  if (turnsPages) GoToPage(page_ + dir, true);
}

void PageView::LateUpdate() {
  if (!settling_ || !content) return;
  float d = settleTime > 0 ? Time::unscaledDeltaTime() / settleTime : 1;
  t_ = std::min(1.0f, t_ + d);
  // Ease out: fast away, gentle arrival.
  float s = 1 - (1 - t_) * (1 - t_) * (1 - t_);
  SetX(from_ + (to_ - from_) * s);
  if (t_ >= 1) settling_ = false;
}

// --- Vertical snapping scroller ---

RectTransform* UIVerticalScroller::Panel() const {
  if (m_ScrollingPanel) return m_ScrollingPanel;
  if (m_ScrollRect && m_ScrollRect->content) return m_ScrollRect->content->GetComponent<RectTransform>();
  return nullptr;
}

int UIVerticalScroller::ElementCount() const {
  RectTransform* p = Panel();
  if (!p) return 0;
  int n = 0;
  Transform* t = p->transform();
  for (size_t i = 0; i < t->childCount(); ++i)
    if (t->GetChild(i)->gameObject()->activeSelf()) ++n;
  return n;
}

// Indexes match ElementCount because both skip inactive children: with A, hidden B and C,
// Element(1) is C.
GameObject* UIVerticalScroller::Element(int index) const {
  RectTransform* p = Panel();
  if (!p || index < 0) return nullptr;
  Transform* t = p->transform();
  int n = 0;
  for (size_t i = 0; i < t->childCount(); ++i) {
    GameObject* g = t->GetChild(i)->gameObject();
    if (!g->activeSelf()) continue;
    if (n++ == index) return g;
  }
  return nullptr;
}

float UIVerticalScroller::RowHeight() const {
  if (m_RowHeight > 0) return m_RowHeight;
  if (GameObject* first = Element(0)) {
    UiNode n = uilayout::Resolve(first);
    if (n.size.y > 0) return n.size.y;
  }
  // A positive fallback matters because ApplyScales divides by this height.
  return 100;
}

// The view's centre in the panel's anchored-position terms: how far the panel's pivot
// sits below the view's centre when its anchored y is 0.
float UIVerticalScroller::ViewCenterY() const {
  RectTransform* p = Panel();
  GameObject* view = m_ScrollRect ? (m_ScrollRect->viewport ? m_ScrollRect->viewport : m_ScrollRect->gameObject())
                                  : (p && p->transform()->parent() ? p->transform()->parent()->gameObject() : nullptr);
  if (!p || !view) return 0;
  UiNode vn = uilayout::Resolve(view);
  UiNode pn = uilayout::Resolve(p->gameObject());
  float k = vn.matrix.ScaleY() > 0 ? vn.matrix.ScaleY() : 1;
  Rect vr = vn.LocalRect();
  float centerScreen = vn.matrix.Apply({0, vr.y + vr.height / 2}).y;
  float pivotScreen = pn.matrix.Apply({0, 0}).y;
  // Screen distance from the panel's pivot to the view's centre, in units, at anchored y 0.
  return (centerScreen - pivotScreen) / k + p->anchoredPosition.y;
}

float UIVerticalScroller::PositionOfRow(int row) const {
  RectTransform* p = Panel();
  GameObject* g = Element(row);
  // A missing row answers with the current position, so moving there changes nothing.
  if (!p || !g) return p ? p->anchoredPosition.y : 0;
  // The row's centre in the panel's own space.
  UiNode base;
  base.inCanvas = true;
  base.size = uilayout::Resolve(p->gameObject()).size;
  base.pivot = p->pivot;
  UiNode rn = uilayout::ChildNode(base, g);
  Rect r = rn.LocalRect();
  float rowY = rn.matrix.Apply({r.x + r.width / 2, r.y + r.height / 2}).y;
  // A row centred 150 below the panel's pivot, with the view's centre at 50, needs y = 50 + 150 =
  // 200.
  return ViewCenterY() - rowY;
}

int UIVerticalScroller::RowAtPosition(float panelY) const {
  int n = ElementCount();
  if (n <= 0) return -1;
  int best = 0;
  float bestD = 1e30f;
  for (int i = 0; i < n; ++i) {
    float d = std::fabs(PositionOfRow(i) - panelY);
    // The strict comparison lets the lower index win when two rows are equally near.
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

int UIVerticalScroller::CurrentIndex() const {
  RectTransform* p = Panel();
  return p ? RowAtPosition(p->anchoredPosition.y) : -1;
}

void UIVerticalScroller::SetPanelY(float y) {
  if (RectTransform* p = Panel()) MoveAnchored(p, {p->anchoredPosition.x, y});
}

void UIVerticalScroller::SnapToElement(int index, bool animate) {
  int n = ElementCount();
  if (n <= 0) return;
  index = std::clamp(index, 0, n - 1);
  if (m_ScrollRect) m_ScrollRect->StopMovement();
  target_ = index;
  // After an immediate jump this lets the next LateUpdate settle on the row if the speed is low,
  // so onSnapped is raised then and not inside this call.
  rested_ = false;
  if (animate) {
    snapping_ = true;
  } else {
    snapping_ = false;
    SetPanelY(PositionOfRow(index));
    ApplyScales();
  }
}

void UIVerticalScroller::Start() {
  // The end rows must be able to reach the centre, so the scroll view may not hold the content at
  // its edges; LateUpdate handles the ends.
  if (m_ScrollRect) m_ScrollRect->movementType = ScrollRect::MovementType::Unrestricted;
  // Row positions are read from the layout, so it has to be built before the first snap.
  uilayout::RebuildSubtree(m_ScrollRect ? m_ScrollRect->gameObject() : gameObject());
  SnapToElement(StartingIndex, false);
  // Recording the starting row keeps the first LateUpdate from reporting it as a change.
  last_ = CurrentIndex();
}

void UIVerticalScroller::ApplyScales() {
  if (m_MinScale >= 1) return;
  RectTransform* p = Panel();
  if (!p) return;
  float h = RowHeight();
  for (int i = 0, n = ElementCount(); i < n; ++i) {
    // Shrinks linearly over two row heights. With height 100 and m_MinScale 0.6, a row 100 away
    // gets 0.8 and one 200 or more away gets 0.6.
    float d = std::fabs(PositionOfRow(i) - p->anchoredPosition.y) / (2 * h);
    float s = 1 - (1 - m_MinScale) * std::min(1.0f, d);
    Vector3& sc = Element(i)->transform()->localScale;
    sc.x = sc.y = s;
  }
}

void UIVerticalScroller::LateUpdate() {
  RectTransform* p = Panel();
  if (!p) return;
  int n = ElementCount();
  if (n <= 0) return;
  bool dragging = m_ScrollRect && m_ScrollRect->dragging();
  float speed = m_ScrollRect ? std::fabs(m_ScrollRect->velocity.y) : 0;
  // Past the ends a fling stops at the end row.
  float first = PositionOfRow(0), last = PositionOfRow(n - 1);
  float y = p->anchoredPosition.y;
  // Handles row positions that rise or fall with the index. With a single row both limits
  // coincide, so any offset counts as beyond.
  bool beyond = (first < last) ? (y < first || y > last) : (y > first || y < last);
  if (dragging) {
    snapping_ = false;
    rested_ = false;
    target_ = -1;
  } else if (!snapping_ && (speed < m_SnapVelocity || beyond) && !rested_) {
    if (m_ScrollRect) m_ScrollRect->StopMovement();
    target_ = CurrentIndex();
    snapping_ = true;
  }
  if (snapping_ && target_ >= 0) {
    float goal = PositionOfRow(target_);
    float dt = Time::unscaledDeltaTime();
    // The exponential form makes the glide independent of frame rate: at speed 12 and dt 0.016 it
    // covers about 17.5% of the remaining distance.
    float k = 1 - std::exp(-m_SnapSpeed * dt);
    float ny = y + (goal - y) * k;
    // The exponential approach would never quite arrive, so the last half unit is closed in one
    // step, which also makes the equality test below succeed.
    if (std::fabs(goal - ny) < 0.5f) ny = goal;
    SetPanelY(ny);
    if (ny == goal) {
      // State is settled before the event, so a listener may call SnapToElement and start a new
      // glide.
      snapping_ = false;
      rested_ = true;
      onSnapped.Raise(target_);
    }
  }
  ApplyScales();
  int now = CurrentIndex();
  if (now != last_) {
    last_ = now;
    onIndexChanged.Raise(now);
  }
}

}  // namespace arstage
