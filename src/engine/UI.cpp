/*
 * Runs the UI layer: it hit-tests pointers, sends presses, drags and clicks to components, and
 * implements the widgets, scrolling, animation and localized text. DispatchUIInput() turns the
 * frame's pointer events into handler calls: RaycastTop() finds the object under the finger, and
 * the handler helpers climb from there to the nearest object that reacts. Pressed, hovered and
 * dragged objects are kept per finger in the engine's UI state, which Selectable reads for its
 * tint. ScrollRect moves its content during drag events and finishes the motion in LateUpdate().
 * Much of this code reads Engine::Current(), so an engine must exist.
 */
#include "engine/UI.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Services.h"
#include "engine/Time.h"
#include "engine/UIWidgets.h"

namespace arstage {

namespace {
AppFacts& Facts() { return Engine::Current()->services().app; }

// Canvas groups from the object up to the first one that ignores its parents.
template <typename F>
bool GroupsAllow(const GameObject* g, F&& test) {
  // A group is tested before its ignoreParentGroups is looked at, so a group that ignores its
  // parents can still refuse by itself. Disabled groups neither refuse nor stop the climb.
  for (const Transform* t = g->transform(); t; t = t->parent()) {
    for (auto* cg : t->gameObject()->GetComponents<CanvasGroup>()) {
      if (!cg->enabled()) continue;
      if (!test(cg)) return false;
      if (cg->ignoreParentGroups) return true;
    }
  }
  return true;
}

template <typename T>
T* FindHandler(GameObject* g) {
  // Inactive or disabled handlers are passed over and the climb goes on, so a disabled button
  // inside a scroll list does not hide the list's handlers.
  for (Transform* t = g->transform(); t; t = t->parent())
    for (auto& c : t->gameObject()->components())
      if (c->isActiveAndEnabled())
        if (auto h = dynamic_cast<T*>(c.get())) return h;
  return nullptr;
}

// Every handler on the first object up from g that has one (a button and an effect on the
// same object both hear the press). Returns that object, or null.
template <typename T, typename F>
GameObject* SendToHandlers(GameObject* g, F&& call) {
  for (Transform* t = g->transform(); t; t = t->parent()) {
    // Collected before the first call, because a handler may add or remove components and so
    // change the list being walked.
    std::vector<T*> handlers;
    for (auto& c : t->gameObject()->components())
      if (c->isActiveAndEnabled())
        if (auto h = dynamic_cast<T*>(c.get())) handlers.push_back(h);
    if (handlers.empty()) continue;
    // A handler may also destroy the object; the weak pointer notices when it has been freed and
    // the remaining handlers are skipped.
    std::weak_ptr<GameObject> keep = t->gameObject()->weak();
    for (T* h : handlers) {
      if (keep.expired()) break;
      call(h);
    }
    return t->gameObject();
  }
  return nullptr;
}

// True when a is g itself or lies above it in the hierarchy. A null g gives false, which
// MoveHover() relies on when the finger comes from or goes to nothing.
bool IsSelfOrAncestor(const GameObject* a, const GameObject* g) {
  for (const Transform* t = g ? g->transform() : nullptr; t; t = t->parent())
    if (t->gameObject() == a) return true;
  return false;
}

// The first object up from g with a T handler, or null.
template <typename T>
GameObject* HandlerObject(GameObject* g) {
  for (Transform* t = g->transform(); t; t = t->parent())
    for (auto& c : t->gameObject()->components())
      if (c->isActiveAndEnabled() && dynamic_cast<T*>(c.get())) return t->gameObject();
  return nullptr;
}

// The finger moved from old to now: exit what it left, enter what it reached. Moving between
// an object and its children stays inside the object: no exit, no second enter.
void MoveHover(UIEventSystemState& ui, const PointerEventData& data, GameObject* now) {
  auto it = ui.hovered.find(data.fingerId);
  std::shared_ptr<GameObject> old = it != ui.hovered.end() ? it->second.lock() : nullptr;
  if (old && old->destroyed()) old = nullptr;
  if (old.get() == now) return;
  // The new state is stored before the handlers run, so an enter or exit handler that asks for
  // IsPressed() sees where the finger is now.
  if (now)
    ui.hovered[data.fingerId] = now->weak();
  else
    ui.hovered.erase(data.fingerId);
  if (old)
    if (GameObject* h = HandlerObject<IPointerExitHandler>(old.get()); h && !IsSelfOrAncestor(h, now))
      SendToHandlers<IPointerExitHandler>(h, [&](IPointerExitHandler* x) { x->OnPointerExit(data); });
  // Checked again here because the exit handlers above may have destroyed the object the finger
  // moved to.
  if (now && !now->destroyed())
    if (GameObject* h = HandlerObject<IPointerEnterHandler>(now); h && !IsSelfOrAncestor(h, old.get()))
      SendToHandlers<IPointerEnterHandler>(h, [&](IPointerEnterHandler* x) { x->OnPointerEnter(data); });
}
}  // namespace

Rect Graphic::ScreenRect() const {
  if (HasLayout()) {
    UiNode n = uilayout::Resolve(gameObject());
    if (n.inCanvas) return n.ScreenRectOf(n.LocalRect());
  }
  // Without a canvas layout the plain rect counts, and an empty one stands for the whole screen,
  // so such a graphic takes hits everywhere.
  if (rect.width <= 0 || rect.height <= 0)
    return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
  return rect;
}

UiNode Graphic::Node() const {
  if (HasLayout()) {
    UiNode n = uilayout::Resolve(gameObject());
    if (n.inCanvas) return n;
  }
  // A legacy rect: one unit per screen pixel, the pivot at its lower-left corner.
  Rect r = ScreenRect();
  UiNode n;
  n.inCanvas = false;
  n.size = {r.width, r.height};
  n.pivot = {0, 0};
  n.matrix = UiMatrix::Translate(r.x, r.y);
  return n;
}

Vector2 Graphic::Size() const { return Node().size; }

Vector2 Image::NativeSize() const {
  if (!texture || texture->width <= 0 || texture->height <= 0) return {};
  return {static_cast<float>(texture->width), static_cast<float>(texture->height)};
}

// GetLayout() compares this copy to decide whether to lay out again. A new field that affects the
// layout must be copied here too, or changing it would leave the old layout in use.
TextSettings Text::Settings() const {
  TextSettings s;
  s.fontSize = fontSize;
  s.style = fontStyle;
  s.alignment = alignment;
  s.horizontalOverflow = horizontalOverflow;
  s.verticalOverflow = verticalOverflow;
  s.ellipsis = ellipsis;
  s.lineSpacing = lineSpacing;
  s.maxLines = maxLines;
  return s;
}

float Text::preferredWidth() const { return MeasureTextWidth(CurrentFontService(), text, fontSize, fontStyle); }

float Text::PreferredHeightForWidth(float width) const {
  TextSettings s = Settings();
  // Overflowing text does not wrap at its box, so it is measured with a width no line reaches and
  // the width passed in has no effect.
  if (s.horizontalOverflow == HorizontalWrapMode::Overflow) width = 1e9f;
  return MeasureTextHeight(CurrentFontService(), text, s, width);
}

// Uses the box's present width, so the answer changes when the layout gives the text another
// width.
float Text::preferredHeight() const { return PreferredHeightForWidth(Size().x); }

const TextLayout& Text::GetLayout() const {
  Vector2 box = Size();
  TextSettings s = Settings();
  IFontService* fonts = &CurrentFontService();
  // The cached layout is reused until the text, settings, box size or font service differ. The
  // returned reference is to that cache, so a later call that lays out again changes what it
  // refers to.
  if (!layout_ || layoutText_ != text || !(layoutSettings_ == s) || !(layoutBox_ == box) || layoutFonts_ != fonts) {
    layout_ = LayoutText(*fonts, text, s, box.x, box.y);
    layoutText_ = text;
    layoutSettings_ = s;
    layoutBox_ = box;
    layoutFonts_ = fonts;
  }
  return *layout_;
}

// The component's own flag and active state come first, then the canvas groups above it: one
// enabled group with interactable off blocks the widgets below it, up to a group that ignores its
// parents.
bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled()) return false;
  return GroupsAllow(gameObject(), [](CanvasGroup* cg) { return cg->interactable; });
}

bool Selectable::IsPressed() const {
  Engine* e = Engine::Current();
  if (!e) return false;
  auto& ui = e->ui();
  for (auto& [finger, weak] : ui.pressed) {
    auto g = weak.lock();
    if (!g || g->destroyed()) continue;
    auto f = ui.fingers.find(finger);
    // A finger whose press has turned into a drag of another object no longer holds this one down,
    // so a button in a list loses its pressed look once the list scrolls.
    if (f != ui.fingers.end() && !f->second.eligibleForClick) continue;
    // The pressed object is what the raycast hit, often a child such as a button's label, so the
    // test accepts this object or a descendant.
    if (!IsSelfOrAncestor(gameObject(), g.get())) continue;
    // Still over it: the finger has not slid off.
    auto h = ui.hovered.find(finger);
    std::shared_ptr<GameObject> over = h != ui.hovered.end() ? h->second.lock() : nullptr;
    if (over && IsSelfOrAncestor(gameObject(), over.get())) return true;
  }
  return false;
}

Color Selectable::CurrentTint() const {
  if (transition != Transition::ColorTint) return Color::White();
  Color c = colors.normalColor;
  // Disabled wins over pressed: a widget that is switched off while a finger is on it shows the
  // disabled color at once.
  if (!IsInteractable())
    c = colors.disabledColor;
  else if (IsPressed())
    c = colors.pressedColor;
  // Only alpha is capped. With a multiplier of 2, a color of 0.8 and alpha 0.8 gives 1.6 for the
  // color channel and 1 for alpha.
  return {c.r * colors.colorMultiplier, c.g * colors.colorMultiplier, c.b * colors.colorMultiplier,
          std::min(1.0f, c.a * colors.colorMultiplier)};
}

Graphic* Selectable::TintedGraphic() const { return targetGraphic ? targetGraphic : GetComponent<Graphic>(); }

void Button::OnPointerClick(const PointerEventData&) {
  // Tested at the click and not at the press, so a button disabled while the finger is down does
  // not fire.
  if (!IsInteractable()) return;
  onClick.Raise();
}

void Toggle::set_isOn(bool v) {
  if (isOn_ == v) return;
  if (!v && group && !group->allowSwitchOff) {
    // The one toggle that is on in a group stays on.
    bool otherOn = false;
    for (Toggle* t : group->toggles)
      if (t != this && t->isOn_) otherOn = true;
    if (!otherOn) return;
  }
  // Set before the group is told, so this toggle already counts as on while the others are
  // switched off. The others' false events therefore come before this one's true event.
  isOn_ = v;
  if (graphic) graphic->gameObject()->SetActive(v);
  if (v && group) group->NotifyToggleOn(this);
  onValueChanged.Raise(v);
}

// Bypasses the group completely: it may switch off the last toggle that is on, and switching one
// on leaves the others as they are. The graphic still follows.
void Toggle::SetIsOnWithoutNotify(bool v) {
  isOn_ = v;
  if (graphic) graphic->gameObject()->SetActive(v);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (!IsInteractable()) return;
  set_isOn(!isOn_);
}

void ToggleGroup::NotifyToggleOn(Toggle* on) {
  for (Toggle* t : toggles)
    if (t != on && t->isOn()) {
      // Flag and graphic change first, then the toggle's own listeners hear false, so a listener
      // reading isOn() gets the new value.
      t->SetIsOnWithoutNotify(false);
      t->onValueChanged.Raise(false);
    }
}

// --- Scroll view ---

RectTransform* ScrollRect::ContentRect() const { return content ? content->GetComponent<RectTransform>() : nullptr; }

// The view's rectangle in its own local units; without a viewport the scroll view's own object is
// the view.
ScrollRect::Bounds2 ScrollRect::ViewBounds() const {
  GameObject* vp = viewport ? viewport : gameObject();
  UiNode n = uilayout::Resolve(vp);
  Rect r = n.LocalRect();
  return {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
}

ScrollRect::Bounds2 ScrollRect::ContentBounds() const {
  RectTransform* rt = ContentRect();
  // Without content the view stands in for it, so the sizes match and nothing counts as hidden.
  if (!rt) return ViewBounds();
  GameObject* vp = viewport ? viewport : gameObject();
  UiNode view = uilayout::Resolve(vp);
  UiNode node = uilayout::Resolve(content);
  // Content corners mapped into the viewport's local space (no turns inside a list).
  Rect r = node.LocalRect();
  // A zero or negative scale is replaced by 1 so the divisions below stay usable. Example: with
  // the view's origin at screen x 100 and a scale of 2, a corner at 300 becomes (300 - 100) / 2 =
  // 100.
  float k = view.matrix.ScaleX() > 0 ? view.matrix.ScaleX() : 1;
  float ky = view.matrix.ScaleY() > 0 ? view.matrix.ScaleY() : 1;
  Vector2 a = node.matrix.Apply({r.x, r.y}), b = node.matrix.Apply({r.x + r.width, r.y + r.height});
  Vector2 o = view.matrix.Apply({0, 0});
  Vector2 mn{(std::min(a.x, b.x) - o.x) / k, (std::min(a.y, b.y) - o.y) / ky};
  Vector2 mx{(std::max(a.x, b.x) - o.x) / k, (std::max(a.y, b.y) - o.y) / ky};
  return {mn, mx};
}

// The same mapping as in ContentBounds(), so finger travel and content position share one unit: at
// a canvas scale of 2, a 20-pixel move is 10 units.
Vector2 ScrollRect::LocalCursor(Vector2 screen) const {
  GameObject* vp = viewport ? viewport : gameObject();
  UiNode view = uilayout::Resolve(vp);
  float k = view.matrix.ScaleX() > 0 ? view.matrix.ScaleX() : 1;
  float ky = view.matrix.ScaleY() > 0 ? view.matrix.ScaleY() : 1;
  Vector2 o = view.matrix.Apply({0, 0});
  return {(screen.x - o.x) / k, (screen.y - o.y) / ky};
}

// Returns the correction that brings the content back to the view's edges after it moves by delta;
// zero means it is within bounds. Example for y: view 0 to 100, content -180 to 120. With delta
// -30 its top lands at 90, a gap of 10, so the offset is +10.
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
    // Overrides the choice above: content that is too small leaves a gap on one side wherever it
    // lies, so it is pinned to one edge instead of being pushed back and forth.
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
  // A locked axis keeps its present value, so callers can pass a full position without checking
  // the flags. SetNormalized() unlocks its axis for this reason.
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

// Turns the distance past the edge into a smaller one that grows ever more slowly and stays below
// viewSize. For 100 units over in a view of 500: 1 - 1 / 1.11 is about 0.099, times 500 gives
// about 49.5 units. The sign follows over.
static float RubberDelta(float over, float viewSize) {
  if (viewSize <= 0) return 0;
  return (1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

// Comes with the press, before it is known whether a drag follows, so touching a coasting list
// stops it.
void ScrollRect::OnInitializePotentialDrag(const PointerEventData&) { velocity = {}; }

void ScrollRect::OnBeginDrag(const PointerEventData& e) {
  // A second finger cannot take over a running drag; OnDrag() and OnEndDrag() ignore fingers other
  // than the one stored here.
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
  // Computed from the start of the drag and not added up move by move. Otherwise the rubber band's
  // shortening would pile up and the content would drift away from the finger.
  Vector2 position = contentStart_ + (cursor - pointerStart_);
  // CalculateOffset() measures from where the content lies now, so it needs the step from there
  // and not the wanted position itself.
  Vector2 offset = CalculateOffset(position - ContentRect()->anchoredPosition);
  position = position + offset;
  if (movementType == MovementType::Elastic) {
    Bounds2 view = ViewBounds();
    // After adding the offset the position is exactly at the edge. The offset points back inside,
    // so subtracting its damped value lets the content hang out a little: an offset of -100 in a
    // view of 500 leaves it about 49.5 past the edge.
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
  // Unscaled time, so lists keep moving while timeScale is 0.
  float dt = Time::unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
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
        // The factor ex below approximates exp(-x) and keeps the spring stable for long frames.
        // Example: elasticity 0.1, dt 0.02, off 10, v 0 give omega 20, x 0.4, ex 0.67, temp -4.
        // The content moves 10 - 14 * 0.67, about 0.6 units, and v becomes about 54, so later
        // frames move faster before it settles.
        float omega = 2 / smooth;
        float x = omega * dt;
        float ex = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
        float change = -off;
        float temp = (v + omega * change) * dt;
        v = (v - omega * temp) * ex;
        pos = pos + off + (change + temp) * ex;
        if (std::fabs(v) < 1) v = 0;
      } else if (inertia) {
        // decelerationRate is the share of speed left after one second, whatever the frame rate:
        // at 0.25, half a second leaves half the speed. Below 1 unit per second the motion is cut
        // off, as the decay alone would not reach zero.
        v *= std::pow(decelerationRate, dt);
        if (std::fabs(v) < 1) v = 0;
        pos += v * dt;
      } else {
        v = 0;
      }
    }
    // The content has not been moved yet, so the correction is again asked for the step from its
    // present position.
    if (movementType == MovementType::Clamped) position = position + CalculateOffset(position - rt->anchoredPosition);
    SetContentPosition(position);
  }
  // Follows the speed of the content during the drag, so that it coasts on at that speed after
  // release. Each frame closes part of the gap to the measured speed: a fifth at dt 0.02, the
  // whole gap from 0.1 seconds up. This evens out jerky finger moves.
  if (dragging_ && inertia && dt > 0 && hasPrev_) {
    Vector2 now = (rt->anchoredPosition - prevPosition_) / dt;
    float k = std::min(1.0f, dt * 10);
    velocity = velocity + (now - velocity) * k;
  }
  // Compares with the previous run, so moves made by drags, inertia or code from outside are
  // reported alike. The first run just records the position and raises nothing.
  if (!hasPrev_ || !(rt->anchoredPosition == prevPosition_)) {
    if (hasPrev_) onValueChanged.Raise({horizontalNormalizedPosition(), verticalNormalizedPosition()});
    prevPosition_ = rt->anchoredPosition;
    hasPrev_ = true;
  }
}

float ScrollRect::Normalized(int axis) const {
  const float stored = axis == 0 ? horizontal_ : vertical_;
  if (!ContentRect()) return stored;
  Bounds2 view = ViewBounds(), c = ContentBounds();
  float hidden = axis == 0 ? c.size().x - view.size().x : c.size().y - view.size().y;
  // With nothing to scroll the position has no meaning and the division would blow up, so the last
  // value set is returned instead.
  if (hidden <= 0.5f) return stored;
  // 0 is the left or bottom end, 1 the right or top. View from 0 to 100 and content from -150 to
  // 150: hidden is 200 and the result 150 / 200 = 0.75. The value is not clamped, so content
  // pulled past an edge reads below 0 or above 1.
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
  // The inverse of Normalized(): value 0.75 with 200 hidden and the view starting at 0 puts the
  // content's lower edge at -150. If that edge is at -200 now, the position shifts by +50.
  float targetMin = viewMin - value * hidden;
  Vector2 p = rt->anchoredPosition;
  (axis == 0 ? p.x : p.y) += targetMin - contentMin;
  bool h = horizontal, v = vertical;
  // SetContentPosition() holds locked axes still, so the axis is unlocked for this one call; code
  // can then place content the user cannot drag that way.
  horizontal = horizontal || axis == 0;
  vertical = vertical || axis == 1;
  SetContentPosition(p);
  horizontal = h;
  vertical = v;
  // Leftover speed would carry the content away from the place just set.
  velocity = {};
}

float ScrollRect::verticalNormalizedPosition() const { return Normalized(1); }
float ScrollRect::horizontalNormalizedPosition() const { return Normalized(0); }

void ScrollRect::set_verticalNormalizedPosition(float v) {
  // Remembered because Normalized() falls back to it while the content is missing or too small to
  // scroll. The event below is raised even if nothing moved.
  vertical_ = std::clamp(v, 0.0f, 1.0f);
  SetNormalized(vertical_, 1);
  onValueChanged.Raise({horizontalNormalizedPosition(), verticalNormalizedPosition()});
}
void ScrollRect::set_horizontalNormalizedPosition(float v) {
  horizontal_ = std::clamp(v, 0.0f, 1.0f);
  SetNormalized(horizontal_, 0);
  onValueChanged.Raise({horizontalNormalizedPosition(), verticalNormalizedPosition()});
}

// --- Animator ---

float AnimationClip::Length() const {
  // The end of the longest track, taken from its last key, so keys must be in time order. A clip
  // without keys has length 0.
  float len = 0;
  for (auto& t : tracks)
    if (!t.curve.keys().empty()) len = std::max(len, t.curve.keys().back().time);
  return len;
}

void Animator::SetStateClip(const std::string& state, AnimationClip clip) { clips_[state] = std::move(clip); }

void Animator::Play(const std::string& state) { Play(state, 0); }

// Shows the pose at once instead of waiting for Update(), and starts over if the state is already
// playing. A state without a clip is still entered: it stops playback and raises the event. A
// normalizedTime of 1 shows the last pose and does not play.
void Animator::Play(const std::string& state, float normalizedTime) {
  state_ = state;
  auto it = clips_.find(state);
  if (it != clips_.end()) {
    float len = it->second.Length();
    time_ = std::clamp(normalizedTime, 0.0f, 1.0f) * len;
    Apply(it->second, time_);
    playing_ = time_ < len;
  } else {
    playing_ = false;
  }
  onStateEntered.Raise(state);
}

void Animator::Update() {
  if (!playing_) return;
  auto it = clips_.find(state_);
  if (it == clips_.end()) {
    playing_ = false;
    return;
  }
  time_ += Time::deltaTime() * speed;
  float len = it->second.Length();
  if (time_ >= len) {
    // Clips do not loop. Stopping exactly at the length makes the last pose the one that remains,
    // even when a long frame overshoots it.
    time_ = len;
    playing_ = false;
  }
  Apply(it->second, time_);
}

void Animator::Apply(const AnimationClip& clip, float time) {
  for (const AnimationTrack& track : clip.tracks) {
    // Paths are looked up on each call, starting at the animator's own object, so children may be
    // added or replaced while a clip plays. A track whose target or component is missing is
    // skipped.
    Transform* t = track.path.empty() ? transform() : transform()->Find(track.path);
    if (!t) continue;
    float v = track.curve.Evaluate(time);
    GameObject* g = t->gameObject();
    using P = AnimationTrack::Property;
    switch (track.property) {
      case P::PositionX:
      case P::PositionY: {
        if (auto* rt = g->GetComponent<RectTransform>()) {
          Vector2 p = rt->anchoredPosition;
          (track.property == P::PositionX ? p.x : p.y) = v;
          // The same step as in SetContentPosition(): position, local position and the synced copy
          // move together, so the layout does not take the animation for an outside move.
          Vector2 d = p - rt->anchoredPosition;
          rt->anchoredPosition = p;
          t->localPosition.x += d.x;
          t->localPosition.y += d.y;
          rt->syncedLocal_ = rt->syncedLocal_ + d;
        } else {
          (track.property == P::PositionX ? t->localPosition.x : t->localPosition.y) = v;
        }
        break;
      }
      case P::ScaleX:
        t->localScale.x = v;
        break;
      case P::ScaleY:
        t->localScale.y = v;
        break;
      case P::ScaleXY:
        t->localScale.x = t->localScale.y = v;
        break;
      case P::RotationZ:
        t->localRotation = Quaternion::Euler(0, 0, v);
        break;
      case P::Alpha:
        if (auto* cg = g->GetComponent<CanvasGroup>()) cg->alpha = v;
        break;
      case P::ColorAlpha:
        if (auto* gr = g->GetComponent<Graphic>()) gr->color.a = v;
        break;
    }
  }
}
// Rules run on each call, even if the value is unchanged, so repeating a call restarts the state.
// If several rules match, they play in the order they were added and the last one remains.
void Animator::SetBool(const std::string& name, bool v) {
  bools_[name] = v;
  for (auto& r : rules_)
    if (r.param == name && r.value == v) Play(r.state);
}
bool Animator::GetBool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}
void Animator::SetTrigger(const std::string& name) { triggers_[name]++; }
bool Animator::ConsumeTrigger(const std::string& name) {
  auto it = triggers_.find(name);
  if (it == triggers_.end() || it->second == 0) return false;
  // Resets the whole count: a trigger set three times before it is consumed still answers true
  // once.
  it->second = 0;
  return true;
}
float Animator::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}
// Does not look at the parameter's present value; the rule first acts at the next SetBool().
void Animator::AddBoolTransition(const std::string& param, bool value, const std::string& state) {
  rules_.push_back({param, value, state});
}

EventSystem* EventSystem::current() { return Engine::Current()->ui().current; }
void EventSystem::OnEnable() {
  auto& ui = Engine::Current()->ui();
  // The first event system enabled stays current, even while it is disabled, until it is
  // destroyed. A second one enabled meanwhile does not replace it.
  if (!ui.current || ui.current->destroyed()) ui.current = this;
}
void EventSystem::OnDisable() {
  // Switched off (a fade, a screen that blocks input): nothing stays selected, as the
  // engines this one follows clear the selection when their input module goes off.
  auto& ui = Engine::Current()->ui();
  if (ui.current == this) ui.selected.reset();
}
void EventSystem::OnDestroy() {
  auto& ui = Engine::Current()->ui();
  if (ui.current == this) {
    ui.current = nullptr;
    ui.selected.reset();
  }
}

GameObject* EventSystem::currentSelectedGameObject() {
  std::shared_ptr<GameObject> g = Engine::Current()->ui().selected.lock();
  return g && !g->destroyed() ? g.get() : nullptr;
}

void EventSystem::SetSelectedGameObject(GameObject* selected) {
  auto& ui = Engine::Current()->ui();
  if (selected && !selected->destroyed())
    ui.selected = selected->weak();
  else
    ui.selected.reset();
}

GameObject* EventSystem::RaycastTop(Vector2 p) {
  // Draw order: canvas sorting order, then scene load order, then hierarchy order.
  struct Hit {
    int order;
    size_t sceneIndex;
    size_t seq;
    GameObject* obj;
  };
  std::vector<Hit> hits;
  size_t sceneIndex = 0;
  for (Scene* s : SceneManager::LoadedScenes()) {
    ++sceneIndex;
    size_t seq = 0;
    for (auto& root : s->roots()) {
      std::function<void(GameObject*, int)> visit = [&](GameObject* g, int order) {
        if (!g->activeInHierarchy() || g->destroyed()) return;
        // Children inherit the order, and a nested enabled canvas replaces it for its own subtree.
        if (auto* c = g->GetComponent<Canvas>(); c && c->enabled()) order = c->sortingOrder;
        for (auto* cg : g->GetComponents<CanvasGroup>())
          if (cg->enabled() && !cg->blocksRaycasts) return;  // the whole subtree ignores pointers
        // Numbers objects parent first, then children in order, through all roots of a scene. The
        // highest number is thus drawn last: a child beats its parent and a later sibling an
        // earlier one.
        ++seq;
        // A point outside a clipping rect reaches nothing inside it.
        if (auto* mask = g->GetComponent<RectMask2D>(); mask && mask->enabled() && !mask->ClipRect().Contains(p))
          return;
        for (auto* gr : g->GetComponents<Graphic>())
          if (gr->isActiveAndEnabled() && gr->raycastTarget && gr->ScreenRect().Contains(p)) {
            hits.push_back({order, sceneIndex, seq, g});
            break;
          }
        for (size_t i = 0; i < g->transform()->childCount(); ++i)
          visit(g->transform()->GetChild(i)->gameObject(), order);
      };
      visit(root.get(), 0);
    }
  }
  if (hits.empty()) return nullptr;
  auto top = std::max_element(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    // The sorting order outranks the scene: a hit with order 5 in the first scene beats one with
    // order 0 in the second.
    if (a.order != b.order) return a.order < b.order;
    if (a.sceneIndex != b.sceneIndex) return a.sceneIndex < b.sceneIndex;
    return a.seq < b.seq;
  });
  return top->obj;
}

void Canvas::ForceUpdateCanvases() { uilayout::Rebuild(); }

namespace {
float DragThreshold(const UIEventSystemState& ui) {
  if (ui.dragThreshold > 0) return ui.dragThreshold;
  // About 1.5 mm on a phone: 10 pixels of a 1920-pixel-high screen, scaled.
  float longSide = static_cast<float>(std::max(Screen::width(), Screen::height()));
  // A 1080 by 1920 screen gives 10 pixels and a long side of 2400 gives 12.5; a small window of
  // 480 would give 2.5 and gets the minimum of 4.
  return std::max(4.0f, longSide * 10.0f / 1920.0f);
}

template <typename T>
T* DragTarget(GameObject* obj) {
  if (!obj || obj->destroyed()) return nullptr;
  return FindHandler<T>(obj);
}

// A press moves the selection: a press on anything but the selected element (or on
// nothing) deselects it, and a press on an interactable selectable selects that one.
void UpdateSelection(GameObject* hit) {
  Selectable* target = hit ? FindHandler<Selectable>(hit) : nullptr;
  GameObject* now = target ? target->gameObject() : nullptr;
  if (now != EventSystem::currentSelectedGameObject()) EventSystem::SetSelectedGameObject(nullptr);
  // A selectable that is not interactable still clears the selection of another element, but does
  // not become selected itself.
  if (target && target->IsInteractable()) EventSystem::SetSelectedGameObject(now);
}

// The drag of a finger ends (lifted, or the dispatcher went off).
void EndDrag(UIEventSystemState::Finger& f, const PointerEventData& data) {
  if (!f.dragging) return;
  // Cleared before the handler runs, so the drag cannot be ended twice.
  f.dragging = false;
  if (auto g = f.drag.lock())
    if (auto* h = DragTarget<IEndDragHandler>(g.get())) h->OnEndDrag(data);
}
}  // namespace

void DispatchUIInput(Engine& engine) {
  // Colliders hear of the frame's presses and releases first, as in the engines this one
  // follows: a tap handler asking whether a finger is on the UI then still sees the UI the
  // finger pressed, not what a button's click has closed meanwhile.
  DispatchColliderInput(engine);
  auto& ui = engine.ui();
  // Hit tests read rectangles from the layout, so it is brought up to date before the first event.
  uilayout::Rebuild();
  for (const PointerEvent& e : engine.input().frameEvents()) {
    // Read anew for each event, because a handler called for an earlier one may have switched the
    // event system off.
    EventSystem* es = ui.current;
    if (!es || !es->isActiveAndEnabled()) {
      // With input off, the finger is forgotten. A running drag hears its end, but a pressed
      // object gets neither release nor click, and a later release finds nothing to act on.
      ui.pressed.erase(e.fingerId);
      ui.hovered.erase(e.fingerId);
      if (auto f = ui.fingers.find(e.fingerId); f != ui.fingers.end()) {
        EndDrag(f->second, PointerEventData{e.position, e.fingerId, f->second.pressPosition, {}, false});
        ui.fingers.erase(f);
      }
      continue;
    }
    // Without a record the finger counts as pressed where it is now; with one, the press position,
    // the movement since the last event and the drag state come from it.
    PointerEventData data{e.position, e.fingerId, e.position, {}, false};
    if (auto f = ui.fingers.find(e.fingerId); f != ui.fingers.end()) {
      data.pressPosition = f->second.pressPosition;
      data.delta = e.position - f->second.lastPosition;
      data.dragging = f->second.dragging;
    }
    if (e.kind == PointerEvent::Move) {
      MoveHover(ui, data, EventSystem::RaycastTop(e.position));
      auto f = ui.fingers.find(e.fingerId);
      // A pointer that moves without having pressed anything only changes the hover.
      if (f == ui.fingers.end()) continue;
      UIEventSystemState::Finger& finger = f->second;
      finger.lastPosition = e.position;
      std::shared_ptr<GameObject> dragObj = finger.drag.lock();
      if (!dragObj || dragObj->destroyed()) continue;
      // Measured from the press and not from the last move, so slow drags add up: on a 1080 by
      // 1920 screen, 6 pixels and then 5 more in the same direction start the drag.
      if (!finger.dragging && (e.position - finger.pressPosition).Magnitude() >= DragThreshold(ui)) {
        finger.dragging = true;
        data.dragging = true;
        // The press becomes a drag: whatever was pressed hears the release now and
        // will not be clicked.
        auto p = ui.pressed.find(e.fingerId);
        std::shared_ptr<GameObject> pressed = p != ui.pressed.end() ? p->second.lock() : nullptr;
        // If the pressed object is the drag object itself, it gets no early release and stays
        // eligible for a click when the finger is lifted.
        if (pressed && pressed != dragObj && !pressed->destroyed()) {
          SendToHandlers<IPointerUpHandler>(pressed.get(), [&](IPointerUpHandler* h) { h->OnPointerUp(data); });
          finger.eligibleForClick = false;
        }
        if (auto* h = DragTarget<IBeginDragHandler>(dragObj.get())) h->OnBeginDrag(data);
      }
      if (finger.dragging)
        if (auto* h = DragTarget<IDragHandler>(dragObj.get())) h->OnDrag(data);
    } else if (e.kind == PointerEvent::Down) {
      GameObject* hit = EventSystem::RaycastTop(e.position);
      // Drops what is left of an earlier press by the same finger id, so a press without a release
      // in between starts afresh.
      ui.fingers.erase(e.fingerId);
      // Done before the press handlers run, so a handler that selects something itself is not
      // overruled.
      UpdateSelection(hit);
      if (!hit) {
        ui.pressed.erase(e.fingerId);
        ui.hovered.erase(e.fingerId);
        continue;
      }
      UIEventSystemState::Finger finger;
      finger.pressPosition = finger.lastPosition = e.position;
      // The drag target may lie above the pressed object: a press on a button in a list aims the
      // click at the button and a possible drag at the list.
      if (GameObject* d = HandlerObject<IDragHandler>(hit)) {
        finger.drag = d->weak();
        SendToHandlers<IInitializePotentialDragHandler>(
            d, [&](IInitializePotentialDragHandler* h) { h->OnInitializePotentialDrag(data); });
      }
      // Stored before the hover and press handlers are called, so IsPressed() is already true
      // inside OnPointerDown().
      ui.fingers[e.fingerId] = finger;
      ui.pressed[e.fingerId] = hit->weak();
      MoveHover(ui, data, hit);
      SendToHandlers<IPointerDownHandler>(hit, [&](IPointerDownHandler* h) { h->OnPointerDown(data); });
    } else if (e.kind == PointerEvent::Up) {
      // Taken before the handlers below run, so what they close or move does not change where the
      // finger was released.
      GameObject* hit = EventSystem::RaycastTop(e.position);
      bool eligible = true;
      if (auto f = ui.fingers.find(e.fingerId); f != ui.fingers.end()) {
        eligible = f->second.eligibleForClick;
        // A release that moved since the last move event still drags there first.
        if (f->second.dragging && !(e.position == f->second.lastPosition))
          if (auto g = f->second.drag.lock())
            if (auto* h = DragTarget<IDragHandler>(g.get())) h->OnDrag(data);
        EndDrag(f->second, data);
        ui.fingers.erase(f);
      }
      auto it = ui.pressed.find(e.fingerId);
      std::shared_ptr<GameObject> pressed = it != ui.pressed.end() ? it->second.lock() : nullptr;
      // Removed before the release is sent, so IsPressed() no longer counts this finger inside
      // OnPointerUp().
      ui.pressed.erase(e.fingerId);
      ui.hovered.erase(e.fingerId);
      // The press became a drag earlier, and its object heard the release at that moment.
      if (!eligible) continue;
      if (pressed && !pressed->destroyed())
        SendToHandlers<IPointerUpHandler>(pressed.get(), [&](IPointerUpHandler* h) { h->OnPointerUp(data); });
      if (!hit || !pressed) continue;
      // A click needs press and release on the same handler.
      auto* a = FindHandler<IPointerClickHandler>(hit);
      auto* b = FindHandler<IPointerClickHandler>(pressed.get());
      if (a && a == b) a->OnPointerClick(data);
    }
  }
}

void Localize::OnEnable() {
  auto loc = Engine::Current()->services().localization;
  std::weak_ptr<GameObject> self = gameObject()->weak();
  sub_ = Subscription(loc->OnLocalizeEvent(), [this, self] {
    if (auto g = self.lock(); g && !g->destroyed()) OnLocalize(true);
  });
  // Refreshes at once, since the language may have changed while the component was off and not
  // subscribed.
  OnLocalize(true);
}
void Localize::OnDisable() { sub_.Reset(); }
void Localize::OnLocalize(bool) {
  // An empty Term leaves the text as it was set elsewhere.
  if (Term.empty()) return;
  if (auto* t = GetComponent<Text>()) t->text = LocalizationManager::GetTranslation(Term);
}

std::string LocalizationManager::GetTranslation(const std::string& term) {
  auto r = Engine::Current()->services().localization->Translate(term);
  // A missing term is shown as its own name, which keeps the gap visible on screen, and is logged
  // on each lookup.
  if (!r) {
    Debug::LogWarning("Missing translation for term: " + term);
    return term;
  }
  return *r;
}
std::vector<std::string> LocalizationManager::GetTermsList(const std::string& category) {
  return Engine::Current()->services().localization->GetTermsList(category);
}
std::string LocalizationManager::CurrentLanguage() {
  return Engine::Current()->services().localization->CurrentLanguage();
}
std::string LocalizationManager::CurrentLanguageCode() {
  return Engine::Current()->services().localization->CurrentLanguageCode();
}
bool LocalizationManager::SetCurrentLanguage(const std::string& language) {
  return Engine::Current()->services().localization->SetCurrentLanguage(language);
}
std::vector<std::string> LocalizationManager::GetAllLanguages() {
  return Engine::Current()->services().localization->GetAllLanguages();
}

int Screen::width() { return Facts().screenWidth; }
int Screen::height() { return Facts().screenHeight; }
// The stored safe area is not adjusted, so a caller that has set one must set it again for the new
// size.
void Screen::SetResolution(int w, int h) {
  Facts().screenWidth = w;
  Facts().screenHeight = h;
}
Rect Screen::safeArea() {
  auto& f = Facts();
  // An empty safe area means the whole screen, so passing an empty rect to SetSafeArea() undoes an
  // earlier one.
  if (f.safeW <= 0 || f.safeH <= 0)
    return {0, 0, static_cast<float>(f.screenWidth), static_cast<float>(f.screenHeight)};
  return {f.safeX, f.safeY, f.safeW, f.safeH};
}
void Screen::SetSafeArea(Rect r) {
  auto& f = Facts();
  f.safeX = r.x;
  f.safeY = r.y;
  f.safeW = r.width;
  f.safeH = r.height;
}

}  // namespace arstage
