/*
 * Decides whether a control can be used and is held down, picks its tint from that, and turns
 * clicks into button and toggle events. Interactability combines the control's own flag with the
 * canvas groups above it, while the pressed state is looked up in the engine's per-finger UI
 * records. Toggles in a group work through set_isOn and NotifyToggleOn to switch the others off.
 */
#include "engine/UI.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/UIHandlers.h"

namespace arstage {

using uihandlers::IsSelfOrAncestor;

namespace {
// Canvas groups from the object up to the first one that ignores its parents.
template <typename F>
bool GroupsAllow(const GameObject* g, F&& test) {
  for (const Transform* t = g->transform(); t; t = t->parent()) {
    for (auto* cg : t->gameObject()->GetComponents<CanvasGroup>()) {
      if (!cg->enabled()) continue;
      // A group is tested before its ignoreParentGroups flag is read, so it can still refuse while
      // shielding the object from groups higher up.
      if (!test(cg)) return false;
      if (cg->ignoreParentGroups) return true;
    }
  }
  return true;
}
}  // namespace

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
    // A finger whose press can no longer become a click does not show as pressed.
    if (f != ui.fingers.end() && !f->second.eligibleForClick) continue;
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
  // Disabled takes precedence over pressed.
  Color c = colors.normalColor;
  if (!IsInteractable())
    c = colors.disabledColor;
  else if (IsPressed())
    c = colors.pressedColor;
  return {c.r * colors.colorMultiplier, c.g * colors.colorMultiplier, c.b * colors.colorMultiplier,
          std::min(1.0f, c.a * colors.colorMultiplier)};
}

Graphic* Selectable::TintedGraphic() const { return targetGraphic ? targetGraphic : GetComponent<Graphic>(); }

void Button::OnPointerClick(const PointerEventData&) {
  if (!IsInteractable()) return;
  onClick.Raise();
}

void Toggle::set_isOn(bool v) {
  // Setting the present value again raises no event.
  if (isOn_ == v) return;
  if (!v && group && !group->allowSwitchOff) {
    // The one toggle that is on in a group stays on.
    bool otherOn = false;
    for (Toggle* t : group->toggles)
      if (t != this && t->isOn_) otherOn = true;
    if (!otherOn) return;
  }
  // The state is stored and the others are switched off before this toggle's own event, so its
  // listeners find the group already settled.
  isOn_ = v;
  if (graphic) graphic->gameObject()->SetActive(v);
  if (v && group) group->NotifyToggleOn(this);
  onValueChanged.Raise(v);
}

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
      // Writes the state directly, since set_isOn may refuse to switch off, and then raises the
      // event itself.
      t->SetIsOnWithoutNotify(false);
      t->onValueChanged.Raise(false);
    }
}

}  // namespace arstage
