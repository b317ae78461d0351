/*
 * Forwards popup calls to the current PopupScreenManager and does nothing when there is none. The
 * callbacks are then dropped without being called, so code that waits for an answer has to ask
 * Exists first. Translate does not depend on the popup manager and works without it.
 */
#include "server/client/PopupBridge.h"

#include "engine/UI.h"
#include "shell/PopupScreenManager.h"

namespace arstage::popup {

bool Exists() { return PopupScreenManager::Instance != nullptr; }
bool IsShown() { return PopupScreenManager::Instance && PopupScreenManager::Instance->IsShown(); }

void ShowMessage(const std::string& text, std::function<void()> confirm) {
  if (auto* p = PopupScreenManager::Instance) p->ShowMessage(text, std::move(confirm));
}

void ShowOKCancel(const std::string& text, std::function<void()> ok, std::function<void()> cancel) {
  if (auto* p = PopupScreenManager::Instance) p->ShowOKCancel(text, std::move(ok), std::move(cancel));
}

void ShowLongMessage(const std::string& text, std::function<void()> confirm) {
  if (auto* p = PopupScreenManager::Instance) p->ShowLongMessage(text, std::move(confirm), std::nullopt, true, false);
}

void HideLoading() {
  if (auto* p = PopupScreenManager::Instance) p->HideLoading();
}

std::string Translate(const std::string& term) { return LocalizationManager::GetTranslation(term); }

}  // namespace arstage::popup
