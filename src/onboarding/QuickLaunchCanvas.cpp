/*
 * Runs the quick-launch choice: two toggles that write straight to the preferences, a pair of
 * panels swapped by ShowCanvas, and the Next step. Awake pairs panel names with their
 * CanvasGroups, Start shows the stored values and connects the controls, and Next decides from the
 * stored preference whether to ask about the web page or open the camera.
 */
#include "onboarding/QuickLaunchCanvas.h"

#include "engine/Application.h"
#include "engine/Debug.h"
#include "server/client/APIString.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
void GoToCamera() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false, true);
}
}  // namespace

void QuickLaunchCanvas::Awake() {
  // Names and panels are paired by index and the rest of the longer list is ignored: with the two
  // default names and one panel, just "Main" is known.
  for (size_t i = 0; i < m_KeyList.size() && i < m_ValueList.size(); ++i)
    CanvasGroupDict_[m_KeyList[i]] = m_ValueList[i];
}

std::string QuickLaunchCanvas::QuickLaunchPage() {
  // Codes other than "en" all become "jp", so "fr" also gives ?language=jp.
  std::string language = LocalizationManager::CurrentLanguageCode() == "en" ? "en" : "jp";
  return APIString::GET_QUICK_LAUNCH() + "?language=" + language;
}

void QuickLaunchCanvas::Start() {
  question_ = LocalizationManager::GetTranslation("QUICK_LAUNCH/ASK_QUICK_LAUNCH");
  if (m_ShowQuickLaunchToggle) {
    m_ShowQuickLaunchToggle->SetIsOnWithoutNotify(
        PlayerPrefExtension::GetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, true));
    subs_.Add(m_ShowQuickLaunchToggle->onValueChanged,
              [](bool on) { PlayerPrefExtension::SetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, on); });
  }
  if (m_EnableQuickLaunchToggle) {
    m_EnableQuickLaunchToggle->SetIsOnWithoutNotify(
        PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));
    subs_.Add(m_EnableQuickLaunchToggle->onValueChanged,
              [](bool on) { PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, on); });
  }
  if (m_NextButton) subs_.Add(m_NextButton->onClick, [this] { Next(); });
  if (m_DescriptionButton) subs_.Add(m_DescriptionButton->onClick, [this] { ShowCanvas("Description"); });
  if (m_BackButton) subs_.Add(m_BackButton->onClick, [this] { ShowCanvas("Main"); });
}

void QuickLaunchCanvas::Next() {
  if (!PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true)) {
    GoToCamera();
    return;
  }
  PopupScreenManager* popups = PopupScreenManager::Instance;
  if (!popups) return;
  popups->ShowOKCancel(
      question_,
      // The app stays here and waits for the page's deep link.
      [] { Application::OpenURL(QuickLaunchPage()); },
      [] {
        // Declining is remembered, so Next skips the question until quick launch is switched on
        // again.
        PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
        GoToCamera();
      });
}

void QuickLaunchCanvas::ShowCanvas(const std::string& canvasName) {
  // An unknown name returns before the loop, so the panel on show stays.
  if (!CanvasGroupDict_.count(canvasName)) {
    Debug::LogError("No Canvas : " + canvasName + " Found in Quick Launch Scene");
    return;
  }
  for (auto& [name, group] : CanvasGroupDict_) {
    if (!group) continue;
    bool shown = name == canvasName;
    // Alpha alone would leave a hidden panel taking taps, so input and raycasts are switched with
    // it.
    group->alpha = shown ? 1.0f : 0.0f;
    group->interactable = shown;
    group->blocksRaycasts = shown;
  }
}

}  // namespace arstage
