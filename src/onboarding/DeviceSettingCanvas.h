#pragma once
// The device settings screen "13.device.settings": two app switches stored in the
// preferences and four that mirror platform permissions.
#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class DeviceSettingToggleApp;
class DeviceSettingToggleNative;

class DeviceSettingCanvas : public Component {
 public:
  DeviceSettingToggleApp* m_ToggleNoWifi = nullptr;
  DeviceSettingToggleApp* m_ToggleQRCode = nullptr;
  DeviceSettingToggleNative* m_TogglePushNoti = nullptr;
  DeviceSettingToggleNative* m_ToggleCamera = nullptr;
  DeviceSettingToggleNative* m_ToggleMicrophone = nullptr;
  DeviceSettingToggleNative* m_TogglePhotoLibrary = nullptr;

  void ToggleNoWifi(bool isOn);
  void ToggleQRCode(bool isOn);
  void BackButton();

 protected:
  void Start() override;
  void OnDestroy() override { subs_.Dispose(); }
  bool WantsUpdate() const override { return false; }

 private:
  SubscriptionBag subs_;
};

}  // namespace arstage
