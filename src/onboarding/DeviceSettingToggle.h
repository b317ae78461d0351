#pragma once
// The switches of the device settings: a base with the on and off animation and the
// change event, the app switches over a toggle control, and the switches that mirror a
// platform permission (asking for it, or opening the app's page in the system settings).
#include "engine/Event.h"
#include "engine/Services.h"
#include "engine/UI.h"

namespace arstage {

enum class ToggleAnimate { ToggleOn = 0, ToggleOff = 1 };
const char* ToggleAnimateName(ToggleAnimate a);

class DeviceSettingToggle : public Component {
 public:
  Animator* m_ToggleAnimation = nullptr;  // states "ToggleOn" and "ToggleOff"
  Event<bool> ToggleAction;               // the new state, after a user's change

  // With isAnimate the state plays from its start; without it jumps to its end.
  virtual void AnimateToggleOn(bool isAnimate);
  virtual void AnimateToggleOff(bool isAnimate);
  // Shows the state without animation.
  virtual void SetToggle(bool isOn);
  // Shows the state with animation and raises ToggleAction (bound to the control's change).
  void Toggle(bool isOn);

  // Whether the last state change was animated (the headless animator jumps either way).
  bool LastAnimated() const { return lastAnimated_; }

 protected:
  bool WantsUpdate() const override { return false; }
  void Animate(ToggleAnimate state, bool isAnimate);

 private:
  bool lastAnimated_ = false;
};

class DeviceSettingToggleApp : public DeviceSettingToggle {
 public:
  ::arstage::Toggle* m_Toggle = nullptr;
  void SetToggle(bool isOn) override;

 protected:
  void Awake() override;
  void OnDestroy() override { change_.Reset(); }

 private:
  Subscription change_;
};

class DeviceSettingToggleNative : public DeviceSettingToggle {
 public:
  static constexpr const char* APP_PACKAGE = "app.arstage.player";
  Button* m_Button = nullptr;
  bool IsFinish_ = false;
  bool IsSettingOpened_ = false;
  bool IsPermissionChangedFromSetting_ = false;
  bool IsNotification_ = false;
  bool IsOn_ = false;
  Permission Permission_ = Permission::Camera;

  bool IsOn() const { return IsOn_; }
  void set_IsOn(bool on);

  void SetupPermission(Permission permission);
  void SetupPermissionForNotification();
  void OnClick();
  void OnAllow();
  void OnDeny();
  void OnDenyAndNeverAskAgain();
  void OpenSetting();
  void AnimateToggleOn(bool isAnimate) override;
  void AnimateToggleOff(bool isAnimate) override;
  // The app has the focus again (back from the system settings).
  void OnApplicationFocus(bool hasFocus);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void NoteState(bool on);
  IPermissionService* Service() const;
  Subscription click_, focus_;
};

}  // namespace arstage
