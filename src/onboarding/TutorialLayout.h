#pragma once
#include "engine/UI.h"

namespace arstage {

enum class AnimateState { TutorialInLeft = 0, TutorialInRight = 1, TutorialOutLeft = 2, TutorialOutRight = 3 };
const char* AnimateStateName(AnimateState s);

// One tutorial page and its four page animations.
class TutorialLayout : public Component {
 public:
  Animator* Animator_ = nullptr;  // the page's own animator

  void NextFromRight();  // comes in from the right
  void NextToLeft();     // leaves to the left
  void BackToRight();    // leaves to the right
  void BackFromLeft();   // comes in from the left

 protected:
  void Awake() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Play(AnimateState s);
};

}  // namespace arstage
