#pragma once
// Questions the system puts to the user, answered with a tap: the download manager's
// "the content changed" message and its mobile-data question. The app's popup overlay
// implements this (shell/PopupUserPrompt) and registers it as a service; subsystems
// below the shell reach the user only through services().Get<IUserPrompt>().
//
// Contract of every implementation: the texts are shown as given (already translated);
// a question asked while another popup is open waits for it rather than being dropped,
// so each call ends in exactly one of its callbacks, on the main thread, on a later
// frame. Without anyone to ask, an implementation goes on as confirmed.
#include <functional>
#include <string>

namespace arstage {

class IUserPrompt {
 public:
  virtual ~IUserPrompt() = default;
  // A message with one button; confirmed runs when the user presses it.
  virtual void Tell(const std::string& text, std::function<void()> confirmed) = 0;
  // A question with a confirm and a decline button.
  virtual void Ask(const std::string& text, std::function<void()> yes, std::function<void()> no) = 0;
  // Takes a loading indicator away, so a message is not shown under it.
  virtual void HideLoading() = 0;
};

}  // namespace arstage
