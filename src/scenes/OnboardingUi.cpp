/*
 * Takes the kit's switch row and connects a new Animator to the SwitchView that must already be on
 * its switch.
 */
#include "engine/UIBuilder.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage::onboarding_ui {

GameObject* AnimatedSwitchRow(Transform* rows, const std::string& name, const std::string& term) {
  GameObject* sw = kit::SwitchRowTrack(rows, name, "", term);
  sw->GetComponent<kit::SwitchView>()->m_Animator = sw->AddComponent<Animator>();
  return sw;
}

}  // namespace arstage::onboarding_ui
