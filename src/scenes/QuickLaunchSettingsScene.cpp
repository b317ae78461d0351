// "13.1.quick.launch.settings": the two quick-launch switches and back.
#include "engine/UIBuilder.h"
#include "onboarding/DeviceSettingToggle.h"
#include "onboarding/QuickLaunchSettingCanvas.h"
#include "scenes/OnboardingScenes.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

DeviceSettingToggleApp* AppSwitch(Transform* parent, const std::string& name, const std::string& term, float y) {
  RowLabel(parent, name + "Label", term, {60, y, 960, 120});
  GameObject* track = MakeSwitch(parent, name, {840, y + 20, 180, 80});
  auto* s = track->AddComponent<DeviceSettingToggleApp>();
  s->m_Toggle = track->AddComponent<Toggle>();
  s->m_ToggleAnimation = track->GetComponent<Animator>();
  return s;
}
}  // namespace

void BuildQuickLaunchSettingsScene() {
  GameObject* canvas = MakeScreen("SETTINGS/BUTTON/QUICK_LAUNCH");
  auto* screen = canvas->AddComponent<QuickLaunchSettingCanvas>();
  ui::MakeButton(canvas->transform(), "BackButton", {40, 1760, 200, 100}, "", "PREVIEW/BUTTON/BACK")->onClick.Add([screen] {
    screen->BackButton();
  });
  screen->m_ToggleShowQuickLaunch = AppSwitch(canvas->transform(), "ToggleShowQuickLaunch", "QUICK_LAUNCH/SHOW_AT_START", 1500);
  screen->m_ToggleQuickLaunch = AppSwitch(canvas->transform(), "ToggleQuickLaunch", "QUICK_LAUNCH/ENABLE", 1360);
}

}  // namespace arstage
