/*
 * Handles the taps of a settings menu. The scene entries go through Open to the global manager,
 * while the information entries go through OpenWebview, which first asks CheckInternet and then
 * turns a translation key into the address to show.
 */
#include "onboarding/SettingCanvas.h"

#include "engine/Engine.h"
#include "engine/Services.h"
#include "shell/GlobalManager.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
void Open(const char* scene) {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadScene(scene, true, true, true);
}
}  // namespace

void SettingCanvas::OnDeviceSetting() { Open(GlobalManager::SCENE_DEVICE_SETTINGS); }
void SettingCanvas::OnQuickLaunchSetting() { Open(GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS); }
void SettingCanvas::OnUserSetting() { Open(GlobalManager::SCENE_REGISTER); }
void SettingCanvas::OnLanguages() { Open(GlobalManager::SCENE_LANGUAGES); }
void SettingCanvas::OnFAQ() { OpenWebview("URL/FAQ"); }
void SettingCanvas::OnPrivacyPolicy() { OpenWebview("URL/PRIVACY_POLICY"); }
void SettingCanvas::OnTerms() { OpenWebview("URL/TERMS_OF_SERVICE"); }
void SettingCanvas::OnContact() { OpenWebview("URL/SUPPORT_SERVICE"); }
void SettingCanvas::OnSample() { OpenWebview("URL/SAMPLE_MARKER"); }

void SettingCanvas::OpenWebview(const std::string& key) {
  if (!CheckInternet()) return;
  if (GlobalManager::Instance) GlobalManager::Instance->OpenWebview(LocalizationManager::GetTranslation(key));
}

bool SettingCanvas::CheckInternet() {
  Engine* e = Engine::Current();
  auto reach = e ? e->services().reachability : nullptr;
  // A missing engine or reachability service counts as online, so the page is still tried; only a
  // reported 0 stops it.
  if (reach && reach->Reachability() == 0) {
    if (PopupScreenManager::Instance)
      PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/INTERNET_CONNECTION"));
    // Also reached when there is no popup manager to show the message, so OpenWebview stops either
    // way.
    return false;
  }
  return true;
}

}  // namespace arstage
