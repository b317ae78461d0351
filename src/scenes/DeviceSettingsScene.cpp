// "13.device.settings": the app switches (stored at once) and the permission switches,
// rows in a list under the top bar.
#include "engine/UIBuilder.h"
#include "onboarding/DeviceSettingCanvas.h"
#include "onboarding/DeviceSettingToggle.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

// Builds a switch on a real Toggle, which holds the on or off state itself. The Toggle and the
// setting component share one object with the row's animator.
DeviceSettingToggleApp* AppSwitch(Transform* rows, const std::string& name, const std::string& term) {
  GameObject* sw = AnimatedSwitchRow(rows, name, term);
  auto* toggle = sw->AddComponent<Toggle>();
  // The built-in state effect is turned off because the animator draws the switch.
  toggle->transition = Selectable::Transition::None;
  auto* s = sw->AddComponent<DeviceSettingToggleApp>();
  s->m_Toggle = toggle;
  // GetComponent looks only at this object, so AnimatedSwitchRow has to return the one that
  // carries the Animator.
  s->m_ToggleAnimation = sw->GetComponent<Animator>();
  return s;
}

// Uses a plain Button where AppSwitch uses a Toggle: a press is only a click and flips no stored
// state, so the position shown is left to the component and its animator.
DeviceSettingToggleNative* PermissionSwitch(Transform* rows, const std::string& name, const std::string& term) {
  GameObject* sw = AnimatedSwitchRow(rows, name, term);
  auto* s = sw->AddComponent<DeviceSettingToggleNative>();
  s->m_Button = sw->AddComponent<Button>();
  s->m_Button->transition = Selectable::Transition::None;
  s->m_ToggleAnimation = sw->GetComponent<Animator>();
  return s;
}
}  // namespace

void BuildDeviceSettingsScene() {
  kit::ScreenRoot root = kit::MakeScreen();
  auto* screen = root.canvas->AddComponent<DeviceSettingCanvas>();
  GameObject* bar = kit::TopBar(root.safe, "", "SETTINGS/BUTTON/DEVICE", false);
  kit::TopBarButton(bar, "BackButton", "ChevronLeft", true)->onClick.Add([screen] { screen->BackButton(); });
  // Headers and rows are added to this list in call order, which is also their order on the
  // screen.
  Transform* rows = kit::ListBody(root.safe)->content->transform();
  kit::ListSectionHeader(rows, "AppSection", "", "SETTINGS/SECTION/APP");
  screen->m_ToggleNoWifi = AppSwitch(rows, "ToggleNoWifi", "SETTINGS/DEVICE/MOBILE_DATA_WARNING");
  screen->m_ToggleQRCode = AppSwitch(rows, "ToggleQRCode", "SETTINGS/DEVICE/QR_CODE");
  // Closes the section at its last row. A switch added after this one has to take over the call.
  kit::EndSection(kit::RowOf(screen->m_ToggleQRCode));
  kit::ListSectionHeader(rows, "PermissionSection", "", "SETTINGS/SECTION/PERMISSIONS");
  screen->m_TogglePushNoti = PermissionSwitch(rows, "TogglePushNoti", "SETTINGS/DEVICE/NOTIFICATION");
  screen->m_ToggleCamera = PermissionSwitch(rows, "ToggleCamera", "SETTINGS/DEVICE/CAMERA");
  screen->m_ToggleMicrophone = PermissionSwitch(rows, "ToggleMicrophone", "SETTINGS/DEVICE/MICROPHONE");
  screen->m_TogglePhotoLibrary = PermissionSwitch(rows, "TogglePhotoLibrary", "SETTINGS/DEVICE/PHOTO_LIBRARY");
  kit::EndSection(kit::RowOf(screen->m_TogglePhotoLibrary));
}

}  // namespace arstage
