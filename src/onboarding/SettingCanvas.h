#pragma once
// The settings screen "10.setting": entries to the device and quick-launch settings, the
// user profile, the language and the information pages (in the in-app web view).
#include <string>

#include "engine/UI.h"

namespace arstage {

class SettingCanvas : public Component {
 public:
  void OnDeviceSetting();
  void OnQuickLaunchSetting();
  void OnUserSetting();
  void OnLanguages();
  void OnFAQ();
  void OnPrivacyPolicy();
  void OnTerms();
  void OnContact();
  void OnSample();
  // Opens the page whose address is the translation of the term, when there is a network.
  void OpenWebview(const std::string& key);
  // False, with the connection message, when the platform reports no network at all.
  bool CheckInternet();

 protected:
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
