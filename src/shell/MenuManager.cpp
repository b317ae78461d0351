/*
 * Slides the menu bar in and out and takes its entries to their screens. OpenMenu and CloseMenu
 * clear IsReady_ and start a fade through Transition, whose callback sets IsReady_ again and
 * records the end state in IsClose_. While a fade runs, IsClose_ still holds the state before it,
 * which is how the two calls tell an opening from a closing. The entries do nothing until the bar
 * is ready.
 */
#include "shell/MenuManager.h"

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"

namespace arstage {

void MenuManager::Awake() {
  // The hook captures this object, so OnDestroy has to clear it.
  if (auto* gm = GlobalManager::Instance) gm->CloseMenuHook = [this] { CloseMenu(); };
}

void MenuManager::OnDestroy() {
  if (auto* gm = GlobalManager::Instance) gm->CloseMenuHook = nullptr;
}

CanvasGroup* MenuManager::Group() const { return m_MenuLayout ? m_MenuLayout->GetComponent<CanvasGroup>() : nullptr; }

void MenuManager::Transition(bool open) {
  CanvasGroup* group = Group();
  if (!group) {
    Debug::LogError("MenuManager: the menu layout has no canvas group");
    // Ready again although nothing moved; otherwise the entries would stay locked.
    IsReady_ = true;
    return;
  }
  // A repeated open (or close) starts the slide again instead of running two at once.
  if (transition_) {
    // A restarted open begins again at alpha 0, while a restarted close goes on from the alpha it
    // had reached.
    StopRoutine(transition_);
    transition_ = 0;
  }
  auto done = [this, open] {
    transition_ = 0;
    IsReady_ = true;
    IsClose_ = !open;
  };
  RoutineHandle h =
      open ? StartRoutine(FadeOut(done, group, MENU_SPEED)) : StartRoutine(FadeIn(done, group, MENU_SPEED));
  // A fade with nothing to do calls done inside StartRoutine. Storing its handle after that would
  // leave transition_ naming a finished routine.
  if (IsReady_) return;  // finished in this frame (a close of a hidden menu)
  if (!h) {
    Debug::LogWarning("MenuManager: the menu bar is not active; nothing slides");
    IsReady_ = true;
    return;
  }
  transition_ = h;
}

void MenuManager::OpenMenu() {
  // A close is running: let it finish.
  if (!IsReady_ && !IsClose_) return;
  IsReady_ = false;
  UpdateButtonUI(CheckScene());
  Transition(true);
}

void MenuManager::CloseMenu() {
  // An open is running: the menu keeps opening.
  if (!IsReady_ && IsClose_) return;
  IsReady_ = false;
  if (m_MenuAnimator) m_MenuAnimator->Play("CloseMenu");
  Transition(false);
}

// Screens without an entry, and a missing GlobalManager, fall back to the photo entry.
int MenuManager::CheckScene() const {
  std::string scene = GlobalManager::Instance ? GlobalManager::Instance->GetCurrentScene() : std::string();
  if (scene == GlobalManager::SCENE_MARKER_CAM) return ENTRY_PHOTO;
  if (scene == GlobalManager::SCENE_STAMP_RALLY) return ENTRY_STAMP;
  if (scene == GlobalManager::SCENE_MARKERLESS_MENU) return ENTRY_MARKERLESS;
  if (scene == GlobalManager::SCENE_NOTICE) return ENTRY_NOTICE;
  if (scene == GlobalManager::SCENE_SETTING) return ENTRY_SETTING;
  return ENTRY_PHOTO;
}

void MenuManager::UpdateButtonUI(int index) {
  for (size_t i = 0; i < m_MenuButtonList.size(); ++i) {
    Button* b = m_MenuButtonList[i];
    if (!b) continue;
    Image* image = b->GetComponent<Image>();
    if (!image) continue;
    // Position in the button list picks the picture, so both picture lists must follow the button
    // order. A list that is too short leaves the button's picture unchanged.
    const auto& pictures = static_cast<int>(i) == index ? m_ActiveIconList : m_DefaultIcon;
    if (i < pictures.size()) image->sprite = pictures[i];
  }
}

void MenuManager::Go(const std::string& target, bool tracker) {
  GlobalManager* gm = GlobalManager::Instance;
  if (!gm) return;
  // The tracker flag is the opposite of the plain camera flag that the load expects, hence the
  // negation in the next call.
  gm->SetActiveTrackerCamera(tracker);
  gm->LoadSceneAsync(target, true, !tracker, true);
  // Cleared before the cover fade ends, so the entry recorded for the screen being left
  // carries no parameters.
  gm->SetParameters(nullptr);
  CloseMenu();
}

void MenuManager::GoToPhoto() {
  if (!IsReady_) return;
  UpdateButtonUI(ENTRY_PHOTO);
  std::string target = GlobalManager::SCENE_MARKER_CAM;
  // The quick launch screen comes first while that option is on, which is its default, and no
  // client id is stored. With one id stored, or the option off, the camera opens directly.
  if (PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true) &&
      PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST).empty())
    target = GlobalManager::SCENE_QUICK_LAUNCH;
  Go(target, true);
}

void MenuManager::GoToStamp() {
  if (!IsReady_) return;
  UpdateButtonUI(ENTRY_STAMP);
  Go(GlobalManager::SCENE_STAMP_RALLY, false);
}

void MenuManager::GoToMarkerless() {
  if (!IsReady_) return;
  UpdateButtonUI(ENTRY_MARKERLESS);
  PlayerPrefs::SetInt(PlayerPrefSetting::MARKERLESS_SELECT, 0);
  Go(GlobalManager::SCENE_MARKERLESS_MENU, false);
}

void MenuManager::GoToNotice() {
  if (!IsReady_) return;
  UpdateButtonUI(ENTRY_NOTICE);
  PlayerPrefs::SetInt(PlayerPrefSetting::HISTORY_SELECT, 0);
  Go(GlobalManager::SCENE_NOTICE, false);
}

void MenuManager::GoToSetting() {
  if (!IsReady_) return;
  UpdateButtonUI(ENTRY_SETTING);
  Go(GlobalManager::SCENE_SETTING, false);
}

}  // namespace arstage
