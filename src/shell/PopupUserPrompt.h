#pragma once
// The popup overlay's answer to the engine's IUserPrompt: a message becomes the
// one-button popup, a question the two-button (OK / cancel) popup. Registered by the
// overlay when it wakes; it addresses whichever overlay is current at the time of asking.
#include "engine/services/UserPrompt.h"

namespace arstage {

class PopupUserPrompt : public IUserPrompt {
 public:
  void Tell(const std::string& text, std::function<void()> confirmed) override;
  void Ask(const std::string& text, std::function<void()> yes, std::function<void()> no) override;
  void HideLoading() override;
};

}  // namespace arstage
