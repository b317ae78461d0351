// "04.1.quick.launch.options": the main panel with the two switches and Next, and the
// description panel.
#include "engine/UIBuilder.h"
#include "onboarding/QuickLaunchCanvas.h"
#include "scenes/OnboardingScenes.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

Toggle* Switch(Transform* parent, const std::string& name, const std::string& term, float y) {
  RowLabel(parent, name + "Label", term, {60, y, 960, 120});
  GameObject* track = MakeSwitch(parent, name, {840, y + 20, 180, 80});
  Toggle* t = track->AddComponent<Toggle>();
  // The look follows the toggle.
  auto* animator = track->GetComponent<Animator>();
  t->onValueChanged.Add([animator](bool on) { animator->Play(on ? "ToggleOn" : "ToggleOff"); });
  return t;
}

// Shows a toggle's state once the screen has set it.
class ToggleLookSync : public Component {
 public:
  Toggle* m_Toggle = nullptr;
  Animator* m_Animator = nullptr;

 protected:
  void Start() override {
    if (m_Toggle && m_Animator) m_Animator->Play(m_Toggle->isOn() ? "ToggleOn" : "ToggleOff");
  }
  bool WantsUpdate() const override { return false; }
};
}  // namespace

void BuildQuickLaunchScene() {
  GameObject* canvas = MakeScreen("QUICK_LAUNCH/TITLE");
  auto* screen = canvas->AddComponent<QuickLaunchCanvas>();

  GameObject* main = GameObject::Create("Main", canvas->transform());
  auto* mainGroup = main->AddComponent<CanvasGroup>();
  TermText(main->transform(), "Lead", "QUICK_LAUNCH/LEAD", {60, 1380, 960, 280}, 42);
  screen->m_ShowQuickLaunchToggle = Switch(main->transform(), "ShowQuickLaunchToggle", "QUICK_LAUNCH/SHOW_AT_START", 1160);
  screen->m_EnableQuickLaunchToggle = Switch(main->transform(), "EnableQuickLaunchToggle", "QUICK_LAUNCH/ENABLE", 1000);
  for (Toggle* t : {screen->m_ShowQuickLaunchToggle, screen->m_EnableQuickLaunchToggle}) {
    auto* sync = canvas->AddComponent<ToggleLookSync>();
    sync->m_Toggle = t;
    sync->m_Animator = t->GetComponent<Animator>();
  }
  screen->m_DescriptionButton =
      ui::MakeButton(main->transform(), "DescriptionButton", {140, 420, 800, 120}, "", "QUICK_LAUNCH/ABOUT");
  screen->m_NextButton = ui::MakeButton(main->transform(), "NextButton", {140, 200, 800, 140}, "", "TUTORIAL/NEXT");

  GameObject* description = GameObject::Create("Description", canvas->transform());
  auto* descriptionGroup = description->AddComponent<CanvasGroup>();
  descriptionGroup->alpha = 0;
  descriptionGroup->interactable = false;
  descriptionGroup->blocksRaycasts = false;
  ui::MakeImage(description->transform(), "Background", {0, 0, 1080, 1700})->color = kBackground;
  TermText(description->transform(), "Text", "QUICK_LAUNCH/DESCRIPTION", {60, 700, 960, 900}, 40);
  screen->m_BackButton = ui::MakeButton(description->transform(), "BackButton", {140, 200, 800, 140}, "", "PREVIEW/BUTTON/BACK");

  screen->m_ValueList = {mainGroup, descriptionGroup};
}

}  // namespace arstage
