/*
 * Turns a page movement into an animation: each movement method picks a state, and Play hands that
 * state's name to the page's animator. Without an animator the page does not move.
 */
#include "onboarding/TutorialLayout.h"

namespace arstage {

const char* AnimateStateName(AnimateState s) {
  switch (s) {
    case AnimateState::TutorialInLeft:
      return "TutorialInLeft";
    case AnimateState::TutorialInRight:
      return "TutorialInRight";
    case AnimateState::TutorialOutLeft:
      return "TutorialOutLeft";
    case AnimateState::TutorialOutRight:
      return "TutorialOutRight";
  }
  // Reached only by a value outside the enum, since every state returns above.
  return "";
}

void TutorialLayout::Awake() {
  if (!Animator_) Animator_ = GetComponent<Animator>();
}

void TutorialLayout::Play(AnimateState s) {
  // Looked up again, as a page may be told to move before Awake has run.
  if (!Animator_) Animator_ = GetComponent<Animator>();
  if (Animator_) Animator_->Play(AnimateStateName(s));
}

void TutorialLayout::NextFromRight() { Play(AnimateState::TutorialInRight); }
void TutorialLayout::NextToLeft() { Play(AnimateState::TutorialOutLeft); }
void TutorialLayout::BackToRight() { Play(AnimateState::TutorialOutRight); }
void TutorialLayout::BackFromLeft() { Play(AnimateState::TutorialInLeft); }

}  // namespace arstage
