#pragma once
// The language screen "12.localization": one button per language, each named in its own
// language. A choice is applied only by the confirm button.
#include <functional>
#include <map>
#include <string>

#include "engine/UI.h"

namespace arstage {

class LocalizeButton;

class LocalizationCanvas : public Component {
 public:
  Transform* m_LanguagePanel = nullptr;
  // The button template: makes one language button under the panel.
  std::function<LocalizeButton*(Transform* panel, int index)> m_LanguageButton;
  Text* m_HeadText = nullptr;
  Text* m_ConfirmText = nullptr;
  Text* m_BackText = nullptr;
  std::map<std::string, LocalizeButton*> LanguageButtonDict_;
  std::string SelectedLanguage_;

  void SelectLanguage(const std::string& language);
  void ConfirmLanguage();
  void BackButton();
  void ComfirmButton();

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
