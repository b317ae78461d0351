#pragma once
#include <functional>
#include <string>

#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

// One language of the language screen.
class LocalizeButton : public Component {
 public:
  static constexpr float FONT_THIN_FADE_ = 0.4f;
  static constexpr float FONT_BOLD_FADE_ = 1.0f;
  static constexpr float SIZE_THIN_ = 58;
  static constexpr float SIZE_BOLD_ = 60;

  bool IsSelected_ = false;
  std::string Language_;
  // The label's faces (the app's font family has a regular and a bold face).
  FontStyle m_ThinFont = FontStyle::Normal;
  FontStyle m_BoldFont = FontStyle::Bold;
  Text* m_Text = nullptr;
  Image* m_Line = nullptr;
  GameObject* m_Selected = nullptr;
  std::function<void(const std::string&)> OnSelectLanguage = [](const std::string&) {};

  void SetupLocalize(const std::string& languageTranslate, const std::string& languageCode);
  void OnClick();
  void Selected();
  void Unseleced();

 protected:
  void Awake() override;
  void OnDestroy() override { click_.Reset(); }
  bool WantsUpdate() const override { return false; }

 private:
  Subscription click_;
};

}  // namespace arstage
