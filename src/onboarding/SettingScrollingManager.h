#pragma once
// The settings list: the entries on the snapping list, which starts on the menu chosen
// last (always the first one) and keeps the previous and current centred entries.
#include "engine/UI.h"
#include "onboarding/SnappingList.h"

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

  SnappingList* m_List = nullptr;
  // List defaults.
  float m_Scale = 0.7f;
  float m_Position = 60;
  float m_StartPositionRatio = 1;

  int PreviousItem_ = -1;
  int CurrentItem_ = -1;

  void SetElementTo(int index);
  int GetCurrentElement() const;

 protected:
  void Start() override;
  void Update() override;
};

}  // namespace arstage
