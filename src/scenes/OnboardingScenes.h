#pragma once
// Builders of the onboarding, account and settings screens, and the pieces they share.
#include <string>

#include "engine/UI.h"

namespace arstage {

void BuildRegisterScene();
void BuildTutorialScene();
void BuildQuickLaunchScene();
void BuildSettingScene();
void BuildLocalizationScene();
void BuildDeviceSettingsScene();
void BuildQuickLaunchSettingsScene();
// The menu bar of the first scene.
void BuildMenuBar(Transform* parent);

namespace onboarding_ui {

inline constexpr Color kAccent{0.184f, 0.435f, 0.922f, 1};
inline constexpr Color kInk{0.106f, 0.122f, 0.141f, 1};
inline constexpr Color kTrackOff{0.796f, 0.824f, 0.863f, 1};
inline constexpr Color kSurface{1, 1, 1, 1};
inline constexpr Color kBackground{0.965f, 0.969f, 0.976f, 1};

// A screen's canvas with its background and its title (a term).
GameObject* MakeScreen(const std::string& titleTerm, Text** title = nullptr);
// A label showing a term.
Text* TermText(Transform* parent, const std::string& name, const std::string& term, Rect rect, float size = 42);
// A settings row: a label (a term) at the left of the rect.
void RowLabel(Transform* parent, const std::string& name, const std::string& term, Rect row);
// The look of a switch whose animator plays "ToggleOn" and "ToggleOff": the track takes the
// accent colour and the knob moves to the right end when on.
class SwitchLook : public Component {
 public:
  Animator* m_Animator = nullptr;
  Image* m_Track = nullptr;
  Image* m_Knob = nullptr;
  void Apply(const std::string& state);

 protected:
  void Awake() override;
  bool WantsUpdate() const override { return false; }

 private:
  Subscription sub_;
};
// A switch at the rect: an image (the track) with an animator, a knob and a SwitchLook;
// returns the track's object, where the switch's components go.
GameObject* MakeSwitch(Transform* parent, const std::string& name, Rect rect);

}  // namespace onboarding_ui
}  // namespace arstage
