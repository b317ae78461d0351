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

// A list row (named `name`, with a translated title) with a switch at its end whose look
// follows an animator playing "ToggleOn" and "ToggleOff": the track takes the accent and
// the knob slides. Returns the switch ("Switch" in the row), where the switch's
// components go; its animator is already there.
GameObject* AnimatedSwitchRow(Transform* rows, const std::string& name, const std::string& term);

}  // namespace onboarding_ui
}  // namespace arstage
