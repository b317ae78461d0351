// "13.device.settings": the two app switches and the four permission switches.
#include "engine/UIBuilder.h"
#include "onboarding/DeviceSettingCanvas.h"
#include "onboarding/DeviceSettingToggle.h"
#include "scenes/OnboardingScenes.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

DeviceSettingToggleApp* AppSwitch(Transform* parent, const std::string& name, const std::string& term, float y) {
  RowLabel(parent, name + "Label", term, {60, y, 960, 120});
  GameObject* track = MakeSwitch(parent, name, {840, y + 20, 180, 80});
  auto* toggle = track->AddComponent<Toggle>();
  auto* s = track->AddComponent<DeviceSettingToggleApp>();
  s->m_Toggle = toggle;
  s->m_ToggleAnimation = track->GetComponent<Animator>();
  return s;
}

DeviceSettingToggleNative* PermissionSwitch(Transform* parent, const std::string& name, const std::string& term, float y) {
  RowLabel(parent, name + "Label", term, {60, y, 960, 120});
  GameObject* track = MakeSwitch(parent, name, {840, y + 20, 180, 80});
  auto* s = track->AddComponent<DeviceSettingToggleNative>();
  s->m_Button = track->AddComponent<Button>();
  s->m_ToggleAnimation = track->GetComponent<Animator>();
  return s;
}
}  // namespace

void BuildDeviceSettingsScene() {
  GameObject* canvas = MakeScreen("SETTINGS/BUTTON/DEVICE");
  auto* screen = canvas->AddComponent<DeviceSettingCanvas>();
  ui::MakeButton(canvas->transform(), "BackButton", {40, 1760, 200, 100}, "", "PREVIEW/BUTTON/BACK")->onClick.Add([screen] {
    screen->BackButton();
  });
  Transform* c = canvas->transform();
  screen->m_ToggleNoWifi = AppSwitch(c, "ToggleNoWifi", "SETTINGS/DEVICE/MOBILE_DATA_WARNING", 1500);
  screen->m_ToggleQRCode = AppSwitch(c, "ToggleQRCode", "SETTINGS/DEVICE/QR_CODE", 1360);
  screen->m_TogglePushNoti = PermissionSwitch(c, "TogglePushNoti", "SETTINGS/DEVICE/NOTIFICATION", 1120);
  screen->m_ToggleCamera = PermissionSwitch(c, "ToggleCamera", "SETTINGS/DEVICE/CAMERA", 980);
  screen->m_ToggleMicrophone = PermissionSwitch(c, "ToggleMicrophone", "SETTINGS/DEVICE/MICROPHONE", 840);
  screen->m_TogglePhotoLibrary = PermissionSwitch(c, "TogglePhotoLibrary", "SETTINGS/DEVICE/PHOTO_LIBRARY", 700);
}

}  // namespace arstage
