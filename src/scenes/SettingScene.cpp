// "10.setting": the settings entries on the snapping list, and the menu button.
#include "engine/UIBuilder.h"
#include "onboarding/SettingCanvas.h"
#include "onboarding/SettingScrollingManager.h"
#include "onboarding/SnappingList.h"
#include "scenes/OnboardingScenes.h"
#include "shell/GlobalManager.h"
#include "shell/MenuButtonController.h"

namespace arstage {

namespace {
using namespace onboarding_ui;
}  // namespace

void BuildSettingScene() {
  GameObject* canvas = MakeScreen("SETTINGS/TITLE");
  auto* screen = canvas->AddComponent<SettingCanvas>();
  ui::MakeButton(canvas->transform(), "MenuButton", {900, 1760, 140, 100}, "", "MENU/OPEN")
      ->gameObject()
      ->AddComponent<MenuButtonController>();

  constexpr Rect kList{0, 80, 1080, 1620};
  Image* listImage = ui::MakeImage(canvas->transform(), "List", kList, true);
  listImage->color = Color{1, 1, 1, 0};
  auto* list = listImage->gameObject()->AddComponent<SnappingList>();
  list->m_Content = GameObject::Create("Content", listImage->transform())->transform();
  // Row 0 sits at the top; the rest follow below it.
  list->m_Viewport = {0, 1540, 1080, 160};
  list->m_RowHeight = 160;
  list->m_VisibleRows = 20;
  list->m_FadeRows = false;
  auto* scrolling = canvas->AddComponent<SettingScrollingManager>();
  scrolling->m_List = list;

  struct Entry {
    const char* name;
    const char* term;
    void (SettingCanvas::*action)();
  };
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
  for (const Entry& e : kEntries) {
    Button* b = ui::MakeButton(list->m_Content, e.name, {40, 0, 1000, 140}, "", e.term);
    b->GetComponent<Image>()->color = kSurface;
    auto action = e.action;
    b->onClick.Add([screen, action] { (screen->*action)(); });
  }
}

}  // namespace arstage
