/*
 * Drives the switch animation and keeps the shown state in step with its source. The base sends
 * silent and animated changes alike through the virtual AnimateToggleOn and AnimateToggleOff, and
 * only Toggle raises ToggleAction. App switches reach Toggle through their control's change event.
 * Permission switches override the two virtual methods to record the state, answer a tap with a
 * request or the system settings, and read the permission again when the app regains focus.
 */
#include "onboarding/DeviceSettingToggle.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/services/ApplicationEvents.h"
#include "shell/PopupScreenManager.h"
#include "shell/startup/StartupFlow.h"

namespace arstage {

const char* ToggleAnimateName(ToggleAnimate a) { return a == ToggleAnimate::ToggleOn ? "ToggleOn" : "ToggleOff"; }

void DeviceSettingToggle::Animate(ToggleAnimate state, bool isAnimate) {
  lastAnimated_ = isAnimate;
  if (!m_ToggleAnimation) return;
  m_ToggleAnimation->Play(ToggleAnimateName(state));
  // Where the motion stands: 0 plays from the start, 1 is its end.
  m_ToggleAnimation->SetFloat("normalizedTime", isAnimate ? 0.0f : 1.0f);
}

void DeviceSettingToggle::AnimateToggleOn(bool isAnimate) { Animate(ToggleAnimate::ToggleOn, isAnimate); }
void DeviceSettingToggle::AnimateToggleOff(bool isAnimate) { Animate(ToggleAnimate::ToggleOff, isAnimate); }

void DeviceSettingToggle::SetToggle(bool isOn) {
  if (isOn)
    AnimateToggleOn(false);
  else
    AnimateToggleOff(false);
}

void DeviceSettingToggle::Toggle(bool isOn) {
  if (isOn)
    AnimateToggleOn(true);
  else
    AnimateToggleOff(true);
  ToggleAction.Raise(isOn);
}

// ---- app switches ----

void DeviceSettingToggleApp::Awake() {
  if (m_Toggle) change_ = Subscription(m_Toggle->onValueChanged, [this](bool on) { Toggle(on); });
}

void DeviceSettingToggleApp::SetToggle(bool isOn) {
  if (m_Toggle) m_Toggle->set_isOn(isOn);
  // Runs after the control is set, so the animation comes to rest at its end even if setting the
  // control reached Toggle and started the motion.
  DeviceSettingToggle::SetToggle(isOn);
}

// ---- permission switches ----

IPermissionService* DeviceSettingToggleNative::Service() const {
  Engine* e = Engine::Current();
  return e ? e->services().permissions.get() : nullptr;
}

void DeviceSettingToggleNative::Awake() {
  if (m_Button) click_ = Subscription(m_Button->onClick, [this] { OnClick(); });
  if (Engine* e = Engine::Current())
    focus_ =
        Subscription(ApplicationEvents::Of(e->services()).FocusChanged(), [this](bool f) { OnApplicationFocus(f); });
}

// Both callbacks capture this, so they are dropped before the object goes away.
void DeviceSettingToggleNative::OnDestroy() {
  click_.Reset();
  focus_.Reset();
}

// Example: IsOn_ is false, OpenSetting has run and the user grants the permission. The next call
// with true sets the changed flag and clears the opened one, so one visit counts once. If the
// state is the same, both flags stay as they are.
void DeviceSettingToggleNative::NoteState(bool on) {
  // A change seen while the system settings page is open was made there.
  if (IsSettingOpened_ && on != IsOn_) {
    IsSettingOpened_ = false;
    IsPermissionChangedFromSetting_ = true;
  }
  IsOn_ = on;
}

void DeviceSettingToggleNative::set_IsOn(bool on) { NoteState(on); }

void DeviceSettingToggleNative::AnimateToggleOn(bool isAnimate) {
  NoteState(true);
  DeviceSettingToggle::AnimateToggleOn(isAnimate);
}

void DeviceSettingToggleNative::AnimateToggleOff(bool isAnimate) {
  NoteState(false);
  DeviceSettingToggle::AnimateToggleOff(isAnimate);
}

void DeviceSettingToggleNative::SetupPermission(Permission permission) {
  Permission_ = permission;
  IPermissionService* service = Service();
  std::string name = PermissionName(permission);
  if (service && service->HasPermission(permission)) {
    // Once the permission is held, an earlier final refusal no longer applies; a mark left behind
    // would set IsFinish_ in a later setup without the permission.
    AndroidPermissionHelper::SetIsDeniedForever(name, false);
    SetToggle(true);
    IsFinish_ = true;
  } else {
    SetToggle(false);
    // After a final refusal a tap goes to the settings page. Without that mark IsFinish_ is left
    // alone, so a new switch can still ask.
    if (AndroidPermissionHelper::GetIsDeniedForever(name)) IsFinish_ = true;
  }
}

void DeviceSettingToggleNative::SetupPermissionForNotification() {
  IsNotification_ = true;
  IsFinish_ = true;
  IPermissionService* service = Service();
  SetToggle(service && service->HasPermission(Permission::Notifications));
}

void DeviceSettingToggleNative::OnClick() {
  if (IsFinish_ || IsNotification_) {
    OpenSetting();
    return;
  }
  IPermissionService* service = Service();
  if (!service) return;
  // The answer may come after this object is destroyed, so the callback checks the weak reference
  // before it touches any member.
  std::weak_ptr<GameObject> alive = gameObject()->weak();
  service->Request(Permission_, [this, alive](PermissionAnswer answer) {
    auto g = alive.lock();
    if (!g || g->destroyed()) return;
    switch (answer) {
      case PermissionAnswer::Granted:
        OnAllow();
        break;
      case PermissionAnswer::Denied:
        OnDeny();
        break;
      case PermissionAnswer::DeniedForever:
        OnDenyAndNeverAskAgain();
        break;
    }
  });
}

void DeviceSettingToggleNative::OnAllow() {
  // Animates directly and not through Toggle, so ToggleAction is not raised for a granted
  // permission.
  AnimateToggleOn(true);
  if (PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("POPUP/PLEASE_RESTART"));
  IsFinish_ = true;
}

void DeviceSettingToggleNative::OnDeny() {
  // A plain refusal: the user can ask again with another tap.
}

void DeviceSettingToggleNative::OnDenyAndNeverAskAgain() {
  OpenSetting();
  AndroidPermissionHelper::SetIsDeniedForever(PermissionName(Permission_), true);
  IsFinish_ = true;
}

void DeviceSettingToggleNative::OpenSetting() {
  // The app's own page of the system settings (on Android the
  // "android.settings.APPLICATION_DETAILS_SETTINGS" screen for "package:" + the app's id).
  Debug::Log(std::string("Open app settings: package:") + APP_PACKAGE);
  if (IPermissionService* service = Service()) service->OpenAppSettings();
  IsSettingOpened_ = true;
}

void DeviceSettingToggleNative::OnApplicationFocus(bool hasFocus) {
  if (!hasFocus) return;
  if (IsNotification_)
    SetupPermissionForNotification();
  else
    SetupPermission(Permission_);
  // The setup above has to run first: its SetToggle call reaches NoteState, which sets the flag
  // tested here. A notification switch shows no message, but its flag is cleared as well.
  if (IsPermissionChangedFromSetting_ && !IsNotification_ && PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("POPUP/PLEASE_RESTART"));
  IsPermissionChangedFromSetting_ = false;
}

}  // namespace arstage
