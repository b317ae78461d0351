/*
 * Connects a button on the same object to the menu bar, which is looked up at each click and may
 * be absent.
 */
#include "shell/MenuButtonController.h"

#include "engine/Debug.h"
#include "shell/MenuManager.h"

namespace arstage {

void MenuButtonController::Awake() {
  Button* button = GetComponent<Button>();
  if (!button) {
    Debug::LogError("MenuButtonController on " + gameObject()->name + " has no button");
    return;
  }
  // Kept as a member so that OnDestroy can end it.
  click_ = Subscription(button->onClick, [] {
    if (MenuManager::Instance) MenuManager::Instance->OpenMenu();
  });
}

void MenuButtonController::GoToPhoto() {
  if (MenuManager::Instance) MenuManager::Instance->GoToPhoto();
}

}  // namespace arstage
