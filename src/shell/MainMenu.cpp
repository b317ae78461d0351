/*
 * Sends the home menu's buttons to their screens through GlobalManager and plays its show and hide
 * animations. Every destination is put on the back stack, so the back key returns here.
 */
#include "shell/MainMenu.h"

#include "engine/PlayerPrefs.h"
#include "shell/AnimMenuState.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

namespace {
void Open(const char* scene, bool plainCamera) {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadScene(scene, true, plainCamera, true);
}
}  // namespace

void MainMenu::ScanButton() { Open(GlobalManager::SCENE_MARKER_CAM, false); }

// The stored selection is reset to 0 before the screen opens, so an earlier choice does not carry
// over.
void MainMenu::MarkerlessButton() {
  PlayerPrefs::SetInt(PlayerPrefSetting::MARKERLESS_SELECT, 0);
  Open(GlobalManager::SCENE_MARKERLESS_MENU, true);
}

void MainMenu::NoticeHistoryButton() {
  PlayerPrefs::SetInt(PlayerPrefSetting::HISTORY_SELECT, 0);
  Open(GlobalManager::SCENE_NOTICE, true);
}

void MainMenu::SettingButon() { Open(GlobalManager::SCENE_SETTING, true); }

void MainMenu::StampButton() { Open(GlobalManager::SCENE_STAMP_RALLY, true); }

// The menu's own animator plays in any case; m_DisableListToHide decides whether the listed panels
// follow. Null and inactive panels are skipped, so a panel inactive during a hide does not play it
// later.
void MainMenu::PlayAll(const char* state) {
  if (m_MenuAnimator) m_MenuAnimator->Play(state);
  if (!m_DisableListToHide) return;
  for (Animator* a : m_ListToHide)
    if (a && a->gameObject()->activeInHierarchy()) a->Play(state);
}

void MainMenu::HideMenu() { PlayAll(AnimMenuStateName(AnimMenuState::CloseMenu)); }

void MainMenu::ShowMenu() { PlayAll(AnimMenuStateName(AnimMenuState::OpenMenu)); }

void MainMenu::OnEnable() {
  if (m_ResetOnEnable && m_MenuAnimator) m_MenuAnimator->Play(AnimMenuStateName(AnimMenuState::OnClose));
}

}  // namespace arstage
