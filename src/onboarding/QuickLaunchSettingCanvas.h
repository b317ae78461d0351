#pragma once
// The quick-launch settings "13.1.quick.launch.settings": the same two switches as the
// choice screen; switching quick launch on leads to the choice screen.
#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class DeviceSettingToggleApp;

class QuickLaunchSettingCanvas : public Component {
 public:
  DeviceSettingToggleApp* m_ToggleShowQuickLaunch = nullptr;
  DeviceSettingToggleApp* m_ToggleQuickLaunch = nullptr;

  void ToggleShowQuickLaunch(bool isOn);
  void ToggleQuickLaunch(bool isOn);
  void BackButton();

 protected:
  void Start() override;
  void OnDestroy() override { subs_.Dispose(); }
  bool WantsUpdate() const override { return false; }

 private:
  SubscriptionBag subs_;
};

}  // namespace arstage
