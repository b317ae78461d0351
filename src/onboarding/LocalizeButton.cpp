/*
 * Shows one language as a label and hands its code to OnSelectLanguage on a tap; the tap itself
 * leaves the look alone, which changes only through Selected and Unseleced.
 */
#include "onboarding/LocalizeButton.h"

namespace arstage {

void LocalizeButton::Awake() {
  if (auto* b = GetComponent<Button>()) click_ = Subscription(b->onClick, [this] { OnClick(); });
}

void LocalizeButton::SetupLocalize(const std::string& languageTranslate, const std::string& languageCode) {
  if (m_Text) m_Text->text = languageTranslate;
  Language_ = languageCode;
}

void LocalizeButton::OnClick() {
  // Calling an empty std::function throws std::bad_function_call, so a callback that was cleared
  // is skipped.
  if (OnSelectLanguage) OnSelectLanguage(Language_);
}

void LocalizeButton::Selected() {
  IsSelected_ = true;
  if (m_Text) {
    m_Text->fontStyle = m_BoldFont;
    m_Text->fontSize = SIZE_BOLD_;
    m_Text->color.a = FONT_BOLD_FADE_;
  }
  if (m_Selected) m_Selected->SetActive(true);
}

void LocalizeButton::Unseleced() {
  IsSelected_ = false;
  if (m_Text) {
    m_Text->fontStyle = m_ThinFont;
    m_Text->fontSize = SIZE_THIN_;
    m_Text->color.a = FONT_THIN_FADE_;
  }
  if (m_Selected) m_Selected->SetActive(false);
}

}  // namespace arstage
