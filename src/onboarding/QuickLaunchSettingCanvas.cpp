/*
 * Mirrors the two quick-launch preferences in animated switches and writes a change back at once.
 * Switching quick launch on also opens a question: accepting loads the choice screen, cancelling
 * turns both the switch and the preference off again.
 */
#include "onboarding/QuickLaunchSettingCanvas.h"

#include "onboarding/DeviceSettingToggle.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

void QuickLaunchSettingCanvas::Start() {
  if (m_ToggleShowQuickLaunch)
    m_ToggleShowQuickLaunch->SetToggle(PlayerPrefExtension::GetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, true));
  if (m_ToggleQuickLaunch)
    m_ToggleQuickLaunch->SetToggle(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));
  // Subscribed only now, so showing the stored values stores nothing.
  if (m_ToggleShowQuickLaunch)
    subs_.Add(m_ToggleShowQuickLaunch->ToggleAction, [this](bool on) { ToggleShowQuickLaunch(on); });
  if (m_ToggleQuickLaunch) subs_.Add(m_ToggleQuickLaunch->ToggleAction, [this](bool on) { ToggleQuickLaunch(on); });
}

void QuickLaunchSettingCanvas::ToggleShowQuickLaunch(bool isOn) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, isOn);
}

void QuickLaunchSettingCanvas::ToggleQuickLaunch(bool isOn) {
  // Stored before the question is asked, so the preference is already on while the popup is open
  // and the cancel handler has to take it back.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, isOn);
  if (!isOn || !PopupScreenManager::Instance) return;
  std::weak_ptr<GameObject> alive = gameObject()->weak();
  PopupScreenManager::Instance->ShowOKCancel(
      LocalizationManager::GetTranslation("QUICK_LAUNCH/ASK_QUICK_LAUNCH_SETTING"),
      [] {
        // The next content query fetches both lists in full.
        if (Request::Instance) Request::InitUpdateDate();
        if (GlobalManager::Instance)
          GlobalManager::Instance->LoadScene(GlobalManager::SCENE_QUICK_LAUNCH, false, false, true);
      },
      [this, alive] {
        auto g = alive.lock();
        // The popup can outlive this screen, so the object is checked before m_ToggleQuickLaunch
        // is read through this.
        if (g && !g->destroyed() && m_ToggleQuickLaunch) m_ToggleQuickLaunch->SetToggle(false);
        // Outside the check above, so cancelling switches the preference off even when the screen
        // is gone.
        PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
      });
}

void QuickLaunchSettingCanvas::BackButton() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadScene(GlobalManager::SCENE_SETTING, false, true, true);
}

}  // namespace arstage
