#include "engine/UIBuilder.h"
#include "scenes/OnboardingScenes.h"

namespace arstage::onboarding_ui {

GameObject* MakeScreen(const std::string& titleTerm, Text** title) {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {})->color = kBackground;
  Text* t = ui::MakeText(canvas->transform(), "Title", "", {0, 1740, 1080, 120});
  t->fontSize = 54;
  t->color = kInk;
  if (!titleTerm.empty()) t->gameObject()->AddComponent<Localize>()->Term = titleTerm;
  if (title) *title = t;
  return canvas;
}

Text* TermText(Transform* parent, const std::string& name, const std::string& term, Rect rect, float size) {
  Text* t = ui::MakeText(parent, name, "", rect);
  t->fontSize = size;
  t->color = kInk;
  t->gameObject()->AddComponent<Localize>()->Term = term;
  return t;
}

void RowLabel(Transform* parent, const std::string& name, const std::string& term, Rect row) {
  TermText(parent, name, term, {row.x, row.y, row.width - 220, row.height});
}

void SwitchLook::Awake() {
  if (!m_Animator) return;
  sub_ = Subscription(m_Animator->onStateEntered, [this](const std::string& s) { Apply(s); });
  Apply(m_Animator->currentState());
}

void SwitchLook::Apply(const std::string& state) {
  bool on = state == "ToggleOn";
  if (m_Track) m_Track->color = on ? kAccent : kTrackOff;
  if (m_Knob && m_Track) {
    Rect t = m_Track->rect;
    float d = t.height - 12;
    m_Knob->rect = {on ? t.x + t.width - d - 6 : t.x + 6, t.y + 6, d, d};
  }
}

GameObject* MakeSwitch(Transform* parent, const std::string& name, Rect rect) {
  Image* track = ui::MakeImage(parent, name, rect, true);
  track->sprite = "Pill";
  track->color = kTrackOff;
  Image* knob = ui::MakeImage(track->transform(), "Knob", {rect.x + 6, rect.y + 6, rect.height - 12, rect.height - 12}, false);
  knob->sprite = "Circle";
  knob->color = kSurface;
  auto* animator = track->gameObject()->AddComponent<Animator>();
  auto* look = track->gameObject()->AddComponent<SwitchLook>();
  look->m_Animator = animator;
  look->m_Track = track;
  look->m_Knob = knob;
  return track->gameObject();
}

}  // namespace arstage::onboarding_ui
