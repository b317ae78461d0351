/*
 * Gives menu animations a typed list of states and turns a chosen state into the text handed to
 * Animator::Play, as MainMenu does when it shows, hides or resets itself.
 */
#pragma once
namespace arstage {

// Animator state names of the menus; each state is played by its name.
enum class AnimMenuState {
  OnOpen = 0,
  OnClose = 1,
  OpenMenu = 2,
  CloseMenu = 3,
  Opening = 4,
  ShowMenu = 5,
  HideMenu = 6,
  HideEditMenu = 7,
  ShowEditMenu = 8,
  OnHideEditMenu = 9,
  OnShowEditMenu = 10,
};

// Each text must match the animator's state name exactly. A new enumerator needs its own case
// here, or it falls through to the empty string.
inline const char* AnimMenuStateName(AnimMenuState s) {
  switch (s) {
    case AnimMenuState::OnOpen:
      return "OnOpen";
    case AnimMenuState::OnClose:
      return "OnClose";
    case AnimMenuState::OpenMenu:
      return "OpenMenu";
    case AnimMenuState::CloseMenu:
      return "CloseMenu";
    case AnimMenuState::Opening:
      return "Opening";
    case AnimMenuState::ShowMenu:
      return "ShowMenu";
    case AnimMenuState::HideMenu:
      return "HideMenu";
    case AnimMenuState::HideEditMenu:
      return "HideEditMenu";
    case AnimMenuState::ShowEditMenu:
      return "ShowEditMenu";
    case AnimMenuState::OnHideEditMenu:
      return "OnHideEditMenu";
    case AnimMenuState::OnShowEditMenu:
      return "OnShowEditMenu";
  }
  // Reached by a value outside the list, such as 11 cast to the enum.
  return "";
}

}  // namespace arstage
