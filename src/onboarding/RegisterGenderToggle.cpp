/*
 * Keeps at most one of three gender buttons highlighted and the matching code in GenderIndex_. The
 * Set methods and SetDefault all go through Choose; a press stores the code, while SetDefault
 * shows what is stored without writing.
 */
#include "onboarding/RegisterGenderToggle.h"

#include "engine/PlayerPrefs.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

void RegisterGenderButton::Select() {
  if (m_Sprite) m_Sprite->sprite = m_SelectedTexture;
}

void RegisterGenderButton::Deselect() {
  if (m_Sprite) m_Sprite->sprite = m_DeselectedTexture;
}

void RegisterGenderToggle::Choose(int index, RegisterGenderButton* button, bool store) {
  GenderIndex_ = index;
  if (store) PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, index);
  // Deselecting comes first, so pressing the selected button again leaves it selected.
  if (SelectedButton_) SelectedButton_->Deselect();
  SelectedButton_ = button;
  if (SelectedButton_) SelectedButton_->Select();
}

void RegisterGenderToggle::SetMale() { Choose(MALE, m_MaleButton, true); }
void RegisterGenderToggle::SetFemale() { Choose(FEMALE, m_FemaleButton, true); }
void RegisterGenderToggle::SetOther() { Choose(OTHER, m_OtherButton, true); }

void RegisterGenderToggle::SetDefault() {
  int stored = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, MALE);
  // SelectedButton_ may be null or out of step with the pictures, so all three are cleared.
  for (RegisterGenderButton* b : {m_MaleButton, m_FemaleButton, m_OtherButton})
    if (b) b->Deselect();
  SelectedButton_ = nullptr;
  RegisterGenderButton* button = stored == MALE     ? m_MaleButton
                                 : stored == FEMALE ? m_FemaleButton
                                 : stored == OTHER  ? m_OtherButton
                                                    : nullptr;
  // A stored 5 gives GenderIndex_ 5 and no selected button; it is not replaced by MALE.
  Choose(stored, button, false);
}

}  // namespace arstage
