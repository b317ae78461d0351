#pragma once
// The home menu: a panel inside a screen with the main destinations as buttons, and show
// and hide animations for itself and for a list of other panels.
#include <vector>

#include "engine/UI.h"

namespace arstage {

class MainMenu : public Component {
 public:
  GameObject* m_HiddenMenu = nullptr;
  std::vector<Animator*> m_ListToHide;
  Animator* m_MenuAnimator = nullptr;  // may be absent
  bool m_DisableListToHide = true;
  bool m_ResetOnEnable = false;

  void ScanButton();
  void MarkerlessButton();
  void NoticeHistoryButton();
  void SettingButon();
  void StampButton();
  void HideMenu();
  void ShowMenu();

 protected:
  void OnEnable() override;
  bool WantsUpdate() const override { return false; }

 private:
  void PlayAll(const char* state);
};

}  // namespace arstage
