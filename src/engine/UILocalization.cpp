/*
 * Keeps a text component showing the translation of its term, and forwards language queries to the
 * localization service of the current engine. The component subscribes while enabled and
 * translates again on each localize event; the static calls need a current engine.
 */
#include "engine/UI.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

void Localize::OnEnable() {
  auto loc = Engine::Current()->services().localization;
  std::weak_ptr<GameObject> self = gameObject()->weak();
  // The callback holds a raw this, so it first checks through the weak pointer that the object
  // still exists and is not destroyed.
  sub_ = Subscription(loc->OnLocalizeEvent(), [this, self] {
    if (auto g = self.lock(); g && !g->destroyed()) OnLocalize(true);
  });
  // Events raised while this was disabled were not heard, so the text is brought up to date now.
  OnLocalize(true);
}
void Localize::OnDisable() { sub_.Reset(); }
void Localize::OnLocalize(bool) {
  if (Term.empty()) return;
  if (auto* t = GetComponent<Text>()) t->text = LocalizationManager::GetTranslation(Term);
}

std::string LocalizationManager::GetTranslation(const std::string& term) {
  auto r = Engine::Current()->services().localization->Translate(term);
  // A missing term comes back as its own key, so the label shows something traceable.
  if (!r) {
    Debug::LogWarning("Missing translation for term: " + term);
    return term;
  }
  return *r;
}
std::vector<std::string> LocalizationManager::GetTermsList(const std::string& category) {
  return Engine::Current()->services().localization->GetTermsList(category);
}
std::string LocalizationManager::CurrentLanguage() {
  return Engine::Current()->services().localization->CurrentLanguage();
}
std::string LocalizationManager::CurrentLanguageCode() {
  return Engine::Current()->services().localization->CurrentLanguageCode();
}
bool LocalizationManager::SetCurrentLanguage(const std::string& language) {
  return Engine::Current()->services().localization->SetCurrentLanguage(language);
}
std::vector<std::string> LocalizationManager::GetAllLanguages() {
  return Engine::Current()->services().localization->GetAllLanguages();
}

}  // namespace arstage
