// "13.1.quick.launch.settings": the two quick-launch switches in a list under the top bar.
#include "engine/UIBuilder.h"
#include "onboarding/DeviceSettingToggle.h"
#include "onboarding/QuickLaunchSettingCanvas.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

// Puts the setting component and its Toggle on the row object that AnimatedSwitchRow returns. The
// Animator is looked up on that same object, so it has to be there already when this runs.
DeviceSettingToggleApp* AppSwitch(Transform* rows, const std::string& name, const std::string& term) {
  GameObject* sw = AnimatedSwitchRow(rows, name, term);
  auto* s = sw->AddComponent<DeviceSettingToggleApp>();
  s->m_Toggle = sw->AddComponent<Toggle>();
  // The toggle makes no transition of its own, which leaves the visible change to the animator.
  s->m_Toggle->transition = Selectable::Transition::None;
  s->m_ToggleAnimation = sw->GetComponent<Animator>();
  return s;
}
}  // namespace

// Only the back button gets a listener here; the two switches reach the screen through its fields.
void BuildQuickLaunchSettingsScene() {
  kit::ScreenRoot root = kit::MakeScreen();
  auto* screen = root.canvas->AddComponent<QuickLaunchSettingCanvas>();
  GameObject* bar = kit::TopBar(root.safe, "", "SETTINGS/BUTTON/QUICK_LAUNCH", false);
  kit::TopBarButton(bar, "BackButton", "ChevronLeft", true)->onClick.Add([screen] { screen->BackButton(); });
  // Rows go under the scroll view's content, not under the view itself, so that they scroll.
  Transform* rows = kit::ListBody(root.safe)->content->transform();
  kit::ListSectionHeader(rows, "Section", "", "QUICK_LAUNCH/TITLE");
  screen->m_ToggleShowQuickLaunch = AppSwitch(rows, "ToggleShowQuickLaunch", "QUICK_LAUNCH/SHOW_AT_START");
  screen->m_ToggleQuickLaunch = AppSwitch(rows, "ToggleQuickLaunch", "QUICK_LAUNCH/ENABLE");
  kit::EndSection(kit::RowOf(screen->m_ToggleQuickLaunch));
}

}  // namespace arstage
