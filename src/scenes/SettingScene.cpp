// "10.setting": the settings entries as rows of a list in two sections, the back button
// and the menu button in the top bar.
#include "engine/UIBuilder.h"
#include "onboarding/SettingCanvas.h"
#include "onboarding/SettingScrollingManager.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"
#include "shell/GlobalManager.h"

namespace arstage {

// Builds the rows from one table: each entry becomes a navigation row whose click calls the
// entry's SettingCanvas method on this screen's component.
void BuildSettingScene() {
  kit::ScreenRoot root = kit::MakeScreen();
  auto* screen = root.canvas->AddComponent<SettingCanvas>();
  GameObject* bar = kit::TopBar(root.safe, "", "SETTINGS/TITLE", true);
  kit::TopBarMenuButton(bar);

  ScrollRect* list = kit::ListBody(root.safe);
  Transform* rows = list->content->transform();
  auto* scrolling = root.canvas->AddComponent<SettingScrollingManager>();
  scrolling->m_List = list;

  struct Entry {
    const char* name;
    const char* term;
    void (SettingCanvas::*action)();
  };
  // The order is the order on screen, and kFirstInformation is an index into it: a new app setting
  // added before "FAQ" means raising that constant too.
  static const Entry kEntries[] = {
      {"DeviceSetting", "SETTINGS/BUTTON/DEVICE", &SettingCanvas::OnDeviceSetting},
      {"QuickLaunchSetting", "SETTINGS/BUTTON/QUICK_LAUNCH", &SettingCanvas::OnQuickLaunchSetting},
      {"UserSetting", "SETTINGS/BUTTON/USER", &SettingCanvas::OnUserSetting},
      {"LanguagesSetting", "SETTINGS/BUTTON/LANGUAGES", &SettingCanvas::OnLanguages},
      {"FAQ", "SETTINGS/BUTTON/FAQ", &SettingCanvas::OnFAQ},
      {"PrivacyPolicy", "SETTINGS/BUTTON/PRIVACY_POLICY", &SettingCanvas::OnPrivacyPolicy},
      {"Terms", "SETTINGS/BUTTON/TERMS", &SettingCanvas::OnTerms},
      {"Contact", "SETTINGS/BUTTON/CONTACT", &SettingCanvas::OnContact},
      {"Sample", "SETTINGS/BUTTON/SAMPLE", &SettingCanvas::OnSample},
  };
  // The app's own settings first, then the pages about it.
  constexpr size_t kFirstInformation = 4;
  kit::ListSectionHeader(rows, "AppSection", "", "SETTINGS/SECTION/APP");
  Button* last = nullptr;
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const Entry& e = kEntries[i];
    // At i = 4, the "FAQ" entry, `last` still holds the "LanguagesSetting" row, so that row closes
    // the first section before the second header is added. The index has to stay above 0, or
    // `last` would be null here.
    if (i == kFirstInformation) {
      kit::EndSection(last->gameObject());
      kit::ListSectionHeader(rows, "InfoSection", "", "SETTINGS/SECTION/INFORMATION");
    }
    last = kit::NavigationRow(rows, e.name, "", e.term);
    auto action = e.action;
    last->onClick.Add([screen, action] { (screen->*action)(); });
    // Only the rows are collected, in table order; the section headers are left out.
    scrolling->m_Entries.push_back(last->gameObject());
  }
  // The loop closes just the first section, so the final row, "Sample", closes the second one
  // here.
  kit::EndSection(last->gameObject());
}

}  // namespace arstage
