/*
 * Lets the user enter gender, year and region, sends them through UserManager, and restores the
 * old values when an edit is abandoned. The gender buttons and pickers write to the preferences
 * once a choice is made, and RegisterButton reads the preferences, not the widgets. Start
 * therefore takes a snapshot for a registered user, and ResetToCurrent writes it back on a scene
 * change, on quitting or on destruction unless RegisterSuccess ran first. SwitchTo swaps the form
 * and picker panels behind a fade.
 */
#include "onboarding/RegisterCanvas.h"

#include "analytics/AnalyticsSender.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/services/ApplicationEvents.h"
#include "onboarding/RegisterGenderToggle.h"
#include "onboarding/RegisterScrollingManager.h"
#include "onboarding/UserManager.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

// A non-empty user id, written by RegisterSuccess, is what marks the device as registered.
bool RegisterCanvas::IsRegistered() { return !PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, "").empty(); }

void RegisterCanvas::Awake() {
  sceneChanged_ = Subscription(SceneManager::activeSceneChanged(), [this](const Scene*, const Scene* next) {
    // The register scene's own activation must not use up the one-time reset.
    if (next && next->name() == GlobalManager::SCENE_REGISTER) return;
    sceneChanged_.Reset();
    ResetToCurrent();
  });
  if (Engine* e = Engine::Current())
    quitting_ = Subscription(ApplicationEvents::Of(e->services()).Quitting(), [this] { ResetToCurrent(); });
}

void RegisterCanvas::Start() {
  bool registered = IsRegistered();
  if (m_TitleText) {
    if (auto* loc = m_TitleText->GetComponent<Localize>()) loc->set_enabled(!registered);
    m_TitleText->text = LocalizationManager::GetTranslation(registered ? "SETTINGS/BUTTON/USER" : "REGISTRATION/TITLE");
  }
  if (m_RegisterBottomLayout) m_RegisterBottomLayout->SetActive(!registered);
  if (m_UserSetiingBottomLayout) m_UserSetiingBottomLayout->SetActive(registered);
  // Has to happen before any control can be touched, since choices overwrite these same
  // preferences.
  if (registered) {
    CurrentGender_ = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 0);
    CurrentYear_ = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, 0);
    CurrentAddress_ = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, 0);
    CurrentAddressResult_ = PlayerPrefs::GetString(PlayerPrefSetting::REGISTER_ADDRESS_RESULT, "");
  }
  if (m_TermsToggle) m_TermsToggle->SetIsOnWithoutNotify(IsAcceptedTerms_);
  if (m_GenderLayout) m_GenderLayout->SetDefault();
  for (RegisterScrollingManager* picker : {m_AgeLayout, m_AddressLayout})
    if (picker) {
      picker->SetDefault();
      picker->Snap();
    }
  if (m_AgeText && m_AgeLayout) m_AgeText->text = m_AgeLayout->GetResultName();
  if (m_AddressText && m_AddressLayout) m_AddressText->text = m_AddressLayout->GetResultName();
  m_CurrenLayout = m_RegisterLayout;
}

void RegisterCanvas::OnDestroy() {
  // The screen goes when it is left (its scene is unloaded before the next one becomes
  // active) and when the app shuts down: either way it is the moment to undo unsaved edits.
  ResetToCurrent();
  sceneChanged_.Reset();
  quitting_.Reset();
}

void RegisterCanvas::ResetToCurrent() {
  if (reset_) return;
  // Set before the checks, so the first call counts even if it restores nothing; the scene change,
  // quitting and destruction can all arrive for one visit.
  reset_ = true;
  // An unregistered user has no snapshot. After a first registration IsRegistered() is already
  // true while the snapshot fields still hold 9999, and IsRegisterSuccess_ is what keeps those out
  // of the preferences.
  if (!IsRegistered() || IsRegisterSuccess_) return;
  Debug::Log("Reset");
  // With 1990 stored at Start and 1985 confirmed in the picker, leaving without saving stores 1990
  // again.
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, CurrentGender_);
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, CurrentYear_);
  PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, CurrentAddress_);
  PlayerPrefs::SetString(PlayerPrefSetting::REGISTER_ADDRESS_RESULT, CurrentAddressResult_);
}

void RegisterCanvas::SwitchTo(GameObject* panel, RegisterScrollingManager* picker) {
  GlobalManager* gm = GlobalManager::Instance;
  // Returning before input is switched off matters: it is switched on again by the fade's second
  // callback alone.
  if (!gm || !panel) return;
  if (m_EventSystem) m_EventSystem->set_enabled(false);
  gm->Fade(
      [this, panel, picker] {
        if (m_CurrenLayout) m_CurrenLayout->SetActive(false);
        panel->SetActive(true);
        m_CurrenLayout = panel;
        if (picker) picker->Snap();
      },
      [this] {
        if (m_EventSystem) m_EventSystem->set_enabled(true);
      });
}

void RegisterCanvas::ShowAgeLayout() {
  if (m_AgeLayout) SwitchTo(m_AgeLayout->MainPanel, m_AgeLayout);
}

void RegisterCanvas::ShowAddressLayout() {
  if (m_AddressLayout) SwitchTo(m_AddressLayout->MainPanel, m_AddressLayout);
}

void RegisterCanvas::OnConfirmLayout() {
  if (m_AgeLayout && m_CurrenLayout == m_AgeLayout->MainPanel) {
    // UpdateIndex has to come first, because GetResultName reads the preferences it writes.
    m_AgeLayout->UpdateIndex();
    if (m_AgeText) m_AgeText->text = m_AgeLayout->GetResultName();
  } else if (m_AddressLayout && m_CurrenLayout == m_AddressLayout->MainPanel) {
    m_AddressLayout->UpdateIndex();
    if (m_AddressText) m_AddressText->text = m_AddressLayout->GetResultName();
  }
  SwitchTo(m_RegisterLayout, nullptr);
}

void RegisterCanvas::OnConfirmTerms(bool isAccepted) { IsAcceptedTerms_ = isAccepted; }

void RegisterCanvas::OnOpenTOS() {
  if (GlobalManager::Instance)
    GlobalManager::Instance->OpenWebview(LocalizationManager::GetTranslation("URL/TERMS_AND_CONDITIONS"));
}

void RegisterCanvas::BackToSetting() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
}

void RegisterCanvas::RegisterButton(bool isEdit) {
  PopupScreenManager* popups = PopupScreenManager::Instance;
  if (!IsAcceptedTerms_ && !IsRegistered()) {
    if (popups) popups->ShowMessage(LocalizationManager::GetTranslation("ERROR/TOS_NOT_CONFIRM"));
    return;
  }
  if (popups) popups->ShowLoading();
  int gender = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_GENDER_INDEX, 1);
  int year = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, RegisterScrollingManager::UNSPECIFIED);
  int region = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, RegisterScrollingManager::UNSPECIFIED);
  // Past ShowLoading, each early exit goes through RegisterFail, which also hides the loading
  // popup.
  if (year == 0 || region == 0) {
    RegisterFail(LocalizationManager::GetTranslation("ERROR/REGISTER_REQUIRED"));
    return;
  }
  if (!UserManager::Instance) {
    Debug::LogError("RegisterCanvas: no UserManager");
    RegisterFail(UserManager::GetErrorMessage(0));
    return;
  }
  // The answer can arrive after the screen is destroyed, so both callbacks test the weak handle
  // before they touch this.
  std::weak_ptr<GameObject> alive = gameObject()->weak();
  auto live = [alive] {
    auto g = alive.lock();
    return g && !g->destroyed();
  };
  UserManager::Instance->Register(
      gender, year, region,
      [this, live](const std::string& userId) {
        if (live()) RegisterSuccess(userId);
      },
      [this, live](const std::string& message) {
        if (live()) RegisterFail(message);
      },
      isEdit);
}

void RegisterCanvas::RegisterSuccess(const std::string& userId) {
  // Set before a scene is loaded, because leaving the screen calls ResetToCurrent, which would
  // otherwise put the old values over the saved ones.
  IsRegisterSuccess_ = true;
  if (m_AgeLayout) m_AgeLayout->UpdateIndex();
  if (m_AddressLayout) m_AddressLayout->UpdateIndex();
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  GlobalManager* gm = GlobalManager::Instance;
  // Without an id, IS_REGISTERED is left as it was and the user returns to settings; a new id is
  // stored and leads to the quick-launch choice.
  if (userId.empty()) {
    if (AnalyticsSender::Instance) AnalyticsSender::Instance->UpdateProperty(false);
    if (gm) gm->LoadScene(GlobalManager::SCENE_SETTING, false, true, true);
    return;
  }
  PlayerPrefs::SetString(PlayerPrefSetting::IS_REGISTERED, userId);
  if (AnalyticsSender::Instance) AnalyticsSender::Instance->UpdateProperty(true);
  if (gm) gm->LoadScene(GlobalManager::SCENE_QUICK_LAUNCH, false, false, true);
}

// IsRegisterSuccess_ stays false, so after a failed edit leaving the screen still restores the
// snapshot.
void RegisterCanvas::RegisterFail(const std::string& errorMessage) {
  if (PopupScreenManager::Instance) {
    PopupScreenManager::Instance->HideLoading();
    PopupScreenManager::Instance->ShowMessage(errorMessage);
  }
}

}  // namespace arstage
