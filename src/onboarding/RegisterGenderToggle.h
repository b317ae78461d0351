#pragma once
// The three gender buttons of the registration screen; a choice is stored at once.
#include <string>

#include "engine/UI.h"

namespace arstage {

class RegisterGenderButton : public Component {
 public:
  std::string m_SelectedTexture;  // picture names
  std::string m_DeselectedTexture;
  Image* m_Sprite = nullptr;  // shows one of them

  void Select();
  void Deselect();
  bool IsSelected() const { return m_Sprite && m_Sprite->sprite == m_SelectedTexture; }

 protected:
  bool WantsUpdate() const override { return false; }
};

class RegisterGenderToggle : public Component {
 public:
  static constexpr int MALE = 1, FEMALE = 2, OTHER = 99;
  RegisterGenderButton* m_MaleButton = nullptr;
  RegisterGenderButton* m_FemaleButton = nullptr;
  RegisterGenderButton* m_OtherButton = nullptr;
  RegisterGenderButton* SelectedButton_ = nullptr;
  int GenderIndex_ = MALE;

  void SetMale();
  void SetFemale();
  void SetOther();
  // Shows the stored gender (default male); any other stored value selects no button.
  void SetDefault();

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  void Choose(int index, RegisterGenderButton* button, bool store);
};

}  // namespace arstage
