#pragma once
// The menu bar: an app-wide overlay in the first scene that slides in over any screen with
// five entries (camera, stamp rally, markerless content, notices and history, settings),
// the current screen's entry highlighted. Screens open it with a menu button.
#include <string>
#include <vector>

#include "engine/UI.h"
#include "shell/PopupBaseManager.h"

namespace arstage {

class MenuManager : public PopupBaseManager<MenuManager> {
 public:
  // Entry indexes, in button order.
  static constexpr int ENTRY_PHOTO = 0, ENTRY_STAMP = 1, ENTRY_MARKERLESS = 2, ENTRY_NOTICE = 3, ENTRY_SETTING = 4;
  static constexpr float MENU_SPEED = 4;

  GameObject* m_MenuLayout = nullptr;         // carries a canvas group
  Animator* m_MenuAnimator = nullptr;         // has the state "CloseMenu"
  std::vector<std::string> m_DefaultIcon;     // one picture per entry
  std::vector<std::string> m_ActiveIconList;  // highlighted pictures, same order
  std::vector<Button*> m_MenuButtonList;      // camera, stamp rally, markerless, notices, settings

  void OpenMenu();
  void CloseMenu();
  void GoToPhoto();
  void GoToStamp();
  void GoToMarkerless();
  void GoToNotice();
  void GoToSetting();
  // The entry index of the active screen (0 for screens without an entry).
  int CheckScene() const;
  void UpdateButtonUI(int index);

  bool IsReady() const { return IsReady_; }
  bool IsClose() const { return IsClose_; }

 protected:
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Go(const std::string& target, bool tracker);
  CanvasGroup* Group() const;
  void Transition(bool open);
  bool IsReady_ = true;
  bool IsClose_ = true;
  RoutineHandle transition_ = 0;
};

}  // namespace arstage
