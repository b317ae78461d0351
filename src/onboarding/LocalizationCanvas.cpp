/*
 * Builds the language screen's buttons and tracks which one is pending. Start asks the
 * m_LanguageButton callback for a button per language and routes its OnSelectLanguage to
 * SelectLanguage, which moves the highlight and SelectedLanguage_ but leaves the app's language
 * alone. ComfirmButton passes the pending language to LocalizationManager before it goes back,
 * while BackButton just leaves, so the pending language is dropped.
 */
#include "onboarding/LocalizationCanvas.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "onboarding/LocalizeButton.h"
#include "shell/GlobalManager.h"

namespace arstage {

void LocalizationCanvas::Start() {
  if (m_HeadText) m_HeadText->text = LocalizationManager::GetTranslation("LANGUAGES/TITLE");
  if (m_ConfirmText) m_ConfirmText->text = LocalizationManager::GetTranslation("LANGUAGES/CONFIRM");
  if (m_BackText) m_BackText->text = LocalizationManager::GetTranslation("PREVIEW/BUTTON/BACK");
  SelectedLanguage_ = LocalizationManager::CurrentLanguage();
  auto languages = LocalizationManager::GetAllLanguages();
  Engine* e = Engine::Current();
  ILocalization* loc = e ? e->services().localization.get() : nullptr;
  for (size_t i = 0; i < languages.size() && m_LanguageButton; ++i) {
    const std::string& language = languages[i];
    LocalizeButton* button = m_LanguageButton(m_LanguagePanel, static_cast<int>(i));
    if (!button) continue;
    // Each language is named in its own table.
    std::optional<std::string> label = loc ? loc->TranslateIn("LANGUAGES/LANGUAGES", language) : std::nullopt;
    // A language without a translated name is labelled with its own language string.
    button->SetupLocalize(label.value_or(language), language);
    button->OnSelectLanguage = [this](const std::string& l) { SelectLanguage(l); };
    LanguageButtonDict_[language] = button;
  }
  // If the current language is not in the list, all buttons end up unselected.
  for (auto& [language, button] : LanguageButtonDict_) {
    if (language == SelectedLanguage_)
      button->Selected();
    else
      button->Unseleced();
  }
}

// Picking the selected language again clears and re-marks the same button, so it stays
// highlighted.
void LocalizationCanvas::SelectLanguage(const std::string& language) {
  if (auto it = LanguageButtonDict_.find(SelectedLanguage_); it != LanguageButtonDict_.end()) it->second->Unseleced();
  SelectedLanguage_ = language;
  if (auto it = LanguageButtonDict_.find(SelectedLanguage_); it != LanguageButtonDict_.end()) it->second->Selected();
}

void LocalizationCanvas::ConfirmLanguage() {
  // A refusal is just logged; ComfirmButton still asks for the previous scene.
  if (!LocalizationManager::SetCurrentLanguage(SelectedLanguage_))
    Debug::LogWarning("Language not applied: " + SelectedLanguage_);
}

void LocalizationCanvas::ComfirmButton() {
  ConfirmLanguage();
  if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
}

void LocalizationCanvas::BackButton() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
}

}  // namespace arstage
