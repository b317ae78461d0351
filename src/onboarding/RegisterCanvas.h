#pragma once
// The registration screen "02.register": gender, year of birth and region, the terms of
// use, and the call that registers the device. Opened from settings after registration it
// edits the stored facts; leaving without a successful save puts the old ones back.
#include <string>

#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class RegisterGenderToggle;
class RegisterScrollingManager;

class RegisterCanvas : public Component {
 public:
  EventSystem* m_EventSystem = nullptr;  // off while panels change
  GameObject* m_RegisterLayout = nullptr;
  RegisterGenderToggle* m_GenderLayout = nullptr;
  RegisterScrollingManager* m_AgeLayout = nullptr;
  RegisterScrollingManager* m_AddressLayout = nullptr;
  Text* m_AgeText = nullptr;
  Text* m_AddressText = nullptr;
  Toggle* m_TermsToggle = nullptr;
  Text* m_TitleText = nullptr;
  GameObject* m_RegisterBottomLayout = nullptr;
  GameObject* m_UserSetiingBottomLayout = nullptr;

  // The snapshot of a registered user's stored values.
  int CurrentGender_ = 9999, CurrentYear_ = 9999, CurrentAddress_ = 9999;
  std::string CurrentAddressResult_;
  bool IsAcceptedTerms_ = false;
  bool IsRegisterSuccess_ = false;
  GameObject* m_CurrenLayout = nullptr;

  void RegisterButton(bool isEdit);
  void ShowAgeLayout();
  void ShowAddressLayout();
  void OnConfirmLayout();
  void OnConfirmTerms(bool isAccepted);
  void OnOpenTOS();
  void BackToSetting();
  void RegisterSuccess(const std::string& userId);
  void RegisterFail(const std::string& errorMessage);
  // Writes the snapshot back when a registered user leaves without a successful save.
  void ResetToCurrent();

  static bool IsRegistered();

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void SwitchTo(GameObject* panel, RegisterScrollingManager* picker);
  Subscription sceneChanged_;
  Subscription quitting_;
  bool reset_ = false;
};

}  // namespace arstage
