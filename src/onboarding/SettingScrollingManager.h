#pragma once
// The settings list: the entries in a scroll view, which starts on the menu chosen last
// (always the first one) and keeps the previous and current entries (the current one is
// the first entry fully in view).
#include <vector>

#include "engine/UI.h"

namespace arstage {

class SettingScrollingManager : public Component {
 public:
  struct SettingData {
    static inline int CurrentMenu = 0;
  };
  enum class SettingMenu {
    DeviceSetting = 0,
    UserSetting = 1,
    FAQ = 2,
    PrivacyPolicy = 3,
    Terms = 4,
    LanguagesSetting = 5,
    Contact = 6,
  };

  ScrollRect* m_List = nullptr;
  std::vector<GameObject*> m_Entries;  // top to bottom

  int PreviousItem_ = -1;
  int CurrentItem_ = -1;

  // Scrolls the least that shows the entry whole (once the list is laid out).
  void SetElementTo(int index);
  int GetCurrentElement() const;

 protected:
  void Start() override;
  void Update() override;

 private:
  bool Apply(int index);
  int pending_ = -1;
};

}  // namespace arstage
