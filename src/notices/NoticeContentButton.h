#pragma once
#include "engine/UI.h"

namespace arstage {

// A tab head of the notice screen: its label and two underlines, one for each state.
class NoticeContentButton : public Component {
 public:
  Text* m_HeadText = nullptr;
  GameObject* m_ActiveUnderLine = nullptr;
  GameObject* m_DeactiveUnderLine = nullptr;
  bool m_IsActive = false;

  void SetActive();
  void SetDeactive();

  static constexpr float DEACTIVE_ALPHA = 0.55f;

 protected:
  void Awake() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
