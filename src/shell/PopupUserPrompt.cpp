#include "shell/PopupUserPrompt.h"

#include <memory>

#include "engine/Debug.h"
#include "engine/Routine.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {

// A question asked while another popup is open waits for it instead of being dropped
// (a dropped question would leave whoever asked waiting forever).
Routine ShowWhenFree(bool twoButtons, std::string text, std::function<void()> yes, std::function<void()> no) {
  while (true) {
    PopupScreenManager* popup = PopupScreenManager::Instance;
    if (!popup) {
      Debug::LogWarning("No popup overlay for the question \"" + text + "\": going on as confirmed");
      if (yes) yes();
      co_return;
    }
    if (!popup->IsShown()) {
      if (twoButtons)
        popup->ShowOKCancel(text, yes, no);
      else
        popup->ShowMessage(text, yes);
      co_return;
    }
    co_await NextFrame();
  }
}

void Put(bool twoButtons, const std::string& text, std::function<void()> yes, std::function<void()> no) {
  PopupScreenManager* popup = PopupScreenManager::Instance;
  // The wait lives as long as the overlay it waits for.
  if (!popup || !popup->StartRoutine(ShowWhenFree(twoButtons, text, yes, no))) {
    Debug::LogWarning("No popup overlay for the question \"" + text + "\": going on as confirmed");
    if (yes) yes();
  }
}

}  // namespace

void PopupUserPrompt::Tell(const std::string& text, std::function<void()> confirmed) {
  Put(false, text, std::move(confirmed), nullptr);
}

void PopupUserPrompt::Ask(const std::string& text, std::function<void()> yes, std::function<void()> no) {
  Put(true, text, std::move(yes), std::move(no));
}

void PopupUserPrompt::HideLoading() {
  if (auto* popup = PopupScreenManager::Instance) popup->HideLoading();
}

}  // namespace arstage
