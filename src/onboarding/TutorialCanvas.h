#pragma once
// The tutorial screen "04.tutorial": pages swiped through with one indicator per page.
// Swiping past the last page marks the tutorial done and moves on to the registration,
// the quick-launch choice or the camera. Input rests for a moment after each page change.
#include <vector>

#include "engine/Math.h"
#include "engine/UI.h"

namespace arstage {

class TutorialLayout;

class TutorialCanvas : public Component {
 public:
  static constexpr float MAX_DELAYED_ = 0.55f;
  std::vector<TutorialLayout*> m_TutorialList;
  std::vector<Image*> m_MenuToggle;
  Color ClearColor_{1, 1, 1, 0};
  Color FilledColor_{1, 1, 1, 1};
  bool IsRegistered_ = false, IsShowQuickLaunch_ = false, ForceToShowQuickLaunch_ = false;
  int Page_ = 0;
  float CurrentDelayed_ = MAX_DELAYED_;
  bool IsReady_ = true;

  void NextSwipeLeft();
  void BackSwipeRight();
  void RestartTime();
  void GoNextScene();

 protected:
  void Start() override;
  void Update() override;

 private:
  void FadeIndicator(int page, Color from, Color to);
  bool Valid(int page) const { return page >= 0 && page < static_cast<int>(m_TutorialList.size()); }
};

}  // namespace arstage
