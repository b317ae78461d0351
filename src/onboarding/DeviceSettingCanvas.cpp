/*
 * Shows six switches in their stored or platform state at start, then writes the two app switches
 * back to the preferences when they change. The order in Start matters: values are put in place
 * first and the handlers attached after, so that showing a value does not store it. The handlers
 * are held in subs_, which is disposed on destroy.
 */
#include "onboarding/DeviceSettingCanvas.h"

#include "onboarding/DeviceSettingToggle.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"

namespace arstage {

void DeviceSettingCanvas::Start() {
  if (m_ToggleNoWifi)
    m_ToggleNoWifi->SetToggle(PlayerPrefExtension::GetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, true));
  if (m_ToggleQRCode) m_ToggleQRCode->SetToggle(PlayerPrefExtension::GetBool(PlayerPrefSetting::QRCODE_ENABLE, true));
  // Only changes made from here on are stored.
  if (m_ToggleNoWifi) subs_.Add(m_ToggleNoWifi->ToggleAction, [this](bool on) { ToggleNoWifi(on); });
  if (m_ToggleQRCode) subs_.Add(m_ToggleQRCode->ToggleAction, [this](bool on) { ToggleQRCode(on); });
  // These four get no handler here: the platform holds their state, and this screen stores none of
  // it.
  if (m_ToggleCamera) m_ToggleCamera->SetupPermission(Permission::Camera);
  if (m_ToggleMicrophone) m_ToggleMicrophone->SetupPermission(Permission::Microphone);
  if (m_TogglePhotoLibrary) m_TogglePhotoLibrary->SetupPermission(Permission::ExternalStorageWrite);
  if (m_TogglePushNoti) m_TogglePushNoti->SetupPermissionForNotification();
}

void DeviceSettingCanvas::ToggleNoWifi(bool isOn) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, isOn);
}

void DeviceSettingCanvas::ToggleQRCode(bool isOn) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QRCODE_ENABLE, isOn);
}

void DeviceSettingCanvas::BackButton() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadScene(GlobalManager::SCENE_SETTING, false, true, true);
}

}  // namespace arstage
