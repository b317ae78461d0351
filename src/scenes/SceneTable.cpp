#include <iterator>
#include <tuple>

#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UIBuilder.h"
#include "scenes/BrowserScenes.h"
#include "scenes/Scenes.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"
#include "shell/LoadingIndicators.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/GlobalManager.h"
#include "shell/startup/DevelopmentCanvas.h"
#include "shell/startup/StartupFlow.h"

namespace arstage {

const std::vector<std::string>& SceneNames() {
  static const std::vector<std::string> names = {
      GlobalManager::SCENE_PRELOAD,         GlobalManager::SCENE_DEVELOPMENT,
      GlobalManager::SCENE_SPLASH,          GlobalManager::SCENE_REGISTER,
      GlobalManager::SCENE_TUTORIAL,        GlobalManager::SCENE_QUICK_LAUNCH,
      GlobalManager::SCENE_MARKER_CAM,      GlobalManager::SCENE_MARKERLESS_CAM,
      GlobalManager::SCENE_MARKERLESS_MENU, GlobalManager::SCENE_SHARE,
      GlobalManager::SCENE_NOTICE,          GlobalManager::SCENE_SETTING,
      GlobalManager::SCENE_WEBVIEW,         GlobalManager::SCENE_LANGUAGES,
      GlobalManager::SCENE_DEVICE_SETTINGS, GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS,
      GlobalManager::SCENE_STAMP_RALLY};
  return names;
}

namespace {
using namespace kit;

// The title term of a screen that has one in the tables.
std::string TitleTermOf(const std::string& scene) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {GlobalManager::SCENE_REGISTER, "REGISTRATION/TITLE"},
      {GlobalManager::SCENE_QUICK_LAUNCH, "QUICK_LAUNCH/TITLE"},
      {GlobalManager::SCENE_MARKERLESS_MENU, "MARKERLESS/TITLE"},
      {GlobalManager::SCENE_MARKERLESS_CAM, "MARKERLESS/TITLE"},
      {GlobalManager::SCENE_NOTICE, "NOTICE/TAB/NOTICE"},
      {GlobalManager::SCENE_SETTING, "SETTINGS/TITLE"},
      {GlobalManager::SCENE_LANGUAGES, "LANGUAGES/TITLE"},
      {GlobalManager::SCENE_DEVICE_SETTINGS, "SETTINGS/BUTTON/DEVICE"},
      {GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS, "SETTINGS/BUTTON/QUICK_LAUNCH"},
      {GlobalManager::SCENE_STAMP_RALLY, "STAMP/TITLE"},
  };
  for (auto& [name, term] : kTitles)
    if (scene == name) return term;
  return "";
}

void GoTo(const std::string& scene) {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadScene(scene, true, true, true);
}

// A scroll view under the top bar, holding rows.
ScrollRect* ListBody(Transform* safe) {
  ScrollRect* list = ui::MakeScrollView(safe, "List", ui::Fill(0, 0, 0, size::TopBar));
  auto* column = list->content->GetComponent<VerticalLayoutGroup>();
  column->padding.top = space::S;
  column->padding.bottom = space::XL;
  return list;
}

// The last row of a section has no line under it.
void EndSection(GameObject* lastRow) {
  if (!lastRow) return;
  if (Transform* d = lastRow->transform()->Find("Divider")) d->gameObject()->SetActive(false);
}
// The row a switch sits in.
GameObject* RowOf(Toggle* t) { return t ? t->transform()->parent()->gameObject() : nullptr; }

void SectionHeader(Transform* list, const std::string& name, const std::string& text) {
  GameObject* g = ui::MakeRect(list, name, ui::TopBand(96));
  g->AddComponent<LayoutElement>()->preferredHeight = 96;
  Label(g->transform(), "Text", text, ui::Fill(space::L, 0, space::L, space::S), type::Caption, palette::InkSecondary,
        TextAnchor::LowerLeft);
}
}  // namespace

GameObject* BuildPlaceholderScreen(const std::string& name) {
  ScreenRoot screen = MakeScreen();
  TopBar(screen.safe, name, TitleTermOf(name), true);
  // A screen still to come shows what it is.
  Image* mark = ui::MakeImage(screen.safe, "Mark", ui::Centered({216, 216}, {0, 180}), palette::AccentSoft, false);
  mark->sprite = "Circle";
  Image* icon = ui::MakeImage(mark->transform(), "Icon", ui::Centered({120, 120}), palette::Accent, false);
  icon->sprite = "Plus";
  Label(screen.safe, "Name", name, ui::Centered({900, 72}, {0, -12}), type::Headline, palette::Ink,
        TextAnchor::MiddleCenter, true);
  Label(screen.safe, "Note", "Coming soon", ui::Centered({900, 60}, {0, -90}), type::Body, palette::InkSecondary,
        TextAnchor::MiddleCenter);
  return screen.canvas;
}

void BuildSplashScreen() {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", ui::Fill(), palette::Surface, true);
  // The mark: a marker's corners around the letters.
  Image* mark = Card(canvas->transform(), "Mark", ui::Centered({264, 264}, {0, 180}), 64);
  mark->color = palette::Accent;
  Label(mark->transform(), "Letters", "AR", ui::Fill(), 112, palette::OnAccent, TextAnchor::MiddleCenter, true);
  Label(canvas->transform(), "Title", "ARStage Player", ui::Centered({960, 120}, {0, -60}), type::Display, palette::Ink,
        TextAnchor::MiddleCenter, true);
  kit::Spinner(canvas->transform(), "Spinner", ui::Centered({96, 96}, {0, -300}), palette::InkTertiary)
      ->gameObject()
      ->AddComponent<UIRotator>();
  Label(canvas->transform(), "Version", "", ui::BottomBand(60, space::XXL, space::L, space::L), type::Caption,
        palette::InkTertiary, TextAnchor::MiddleCenter)
      ->gameObject()
      ->AddComponent<ApplicationVersion>();
  auto* splash = canvas->AddComponent<SplashScreenCanvas>();
  // The tracker camera object of the preload scene.
  splash->m_TrackerCamera = GameObject::FindIncludingInactive("ARCamera");
}

void BuildDevelopmentConsole() {
  ScreenRoot screen = MakeScreen();
  TopBar(screen.safe, "Development console", "", false);
  auto* dev = screen.canvas->AddComponent<DevelopmentCanvas>();
  Transform* body = ui::MakeRect(screen.safe, "Body", ui::Fill(space::L, 0, space::L, size::TopBar))->transform();
  Label(body, "ServerCaption", "Server", ui::TopBand(72, space::L), type::Caption, palette::InkSecondary,
        TextAnchor::LowerLeft);
  Label(body, "ServerNote", "Choose the content server this run talks to.", ui::TopBand(132, 120), type::Body,
        palette::Ink, TextAnchor::UpperLeft);
  dev->m_DevelopmentButton = PrimaryButton(body, "DevelopmentButton", ui::TopBand(size::Button, 264), "Development");
  dev->m_ProductionButton = SecondaryButton(body, "ProductionButton", ui::TopBand(size::Button, 264 + size::Button + space::S),
                                            "Production");
  Label(body, "DataCaption", "Local data", ui::TopBand(72, 660), type::Caption, palette::InkSecondary,
        TextAnchor::LowerLeft);
  Label(body, "DataNote", "Removes the cache, the history and every stored setting.", ui::TopBand(132, 744), type::Body,
        palette::Ink, TextAnchor::UpperLeft);
  dev->m_ClearCacheButton = SecondaryButton(body, "ClearCacheButton", ui::TopBand(size::Button, 924), "Clear cache");
  dev->m_ClearCacheButton->GetComponentInChildren<Text>(true)->color = palette::Danger;
  Label(body, "Version", "", ui::BottomBand(60, space::L), type::Caption, palette::InkTertiary, TextAnchor::MiddleCenter)
      ->gameObject()
      ->AddComponent<ApplicationVersion>();
}

void BuildTutorialScreen() {
  ScreenRoot screen = MakeScreen("Canvas", palette::Surface);
  GameObject* viewObj = ui::MakeRect(screen.safe, "Pages", ui::Fill(0, 300, 0, 0));
  viewObj->AddComponent<Image>()->color = Color::Clear();  // takes the swipes
  viewObj->AddComponent<RectMask2D>();
  auto* pages = viewObj->AddComponent<PageView>();
  GameObject* row = ui::MakeRect(viewObj->transform(), "Row", ui::Fill());
  auto* rowLayout = row->AddComponent<HorizontalLayoutGroup>();
  rowLayout->childControlWidth = rowLayout->childControlHeight = true;
  rowLayout->childForceExpandHeight = true;
  pages->content = row->GetComponent<RectTransform>();
  struct PageText {
    const char* icon;
    const char* titleTerm;
    const char* body;
  };
  static const PageText kPages[] = {
      {"Plus", "MENU/CAMERA", "Point the camera at a printed marker or a QR code."},
      {"Check", "MARKERLESS/TITLE", "Place content on the floor in front of you."},
      {"Menu", "STAMP/TITLE", "Scan the markers of a campaign to collect its stamps."},
  };
  const int n = static_cast<int>(std::size(kPages));
  // The row is as wide as all pages together; each page is as wide as the view.
  row->GetComponent<RectTransform>()->anchorMax = {static_cast<float>(n), 1};
  std::vector<Image*> dots;
  for (int i = 0; i < n; ++i) {
    GameObject* page = ui::MakeRect(row->transform(), "Page" + std::to_string(i), ui::Fill());
    page->AddComponent<LayoutElement>()->flexibleWidth = 1;
    Image* art = ui::MakeImage(page->transform(), "Art", ui::Centered({420, 420}, {0, 240}), palette::AccentSoft, false);
    art->sprite = "Circle";
    ui::MakeImage(art->transform(), "Icon", ui::Centered({200, 200}), palette::Accent, false)->sprite = kPages[i].icon;
    TermLabel(page->transform(), "Title", kPages[i].titleTerm, ui::Centered({900, 90}, {0, -90}), type::Title, palette::Ink,
              TextAnchor::MiddleCenter, true);
    Text* body = Label(page->transform(), "Body", kPages[i].body, ui::Centered({840, 200}, {0, -240}), type::Body,
                       palette::InkSecondary, TextAnchor::UpperCenter);
    body->lineSpacing = 1.1f;
  }
  GameObject* dotRow = ui::MakeRect(screen.safe, "Indicators", ui::BottomBand(48, 228));
  for (int i = 0; i < n; ++i) {
    Image* d = ui::MakeImage(dotRow->transform(), "Dot" + std::to_string(i),
                             ui::Centered({24, 24}, {(static_cast<float>(i) - (n - 1) / 2.0f) * 48, 0}),
                             i == 0 ? palette::Accent : palette::TrackOff, false);
    d->sprite = "Circle";
    dots.push_back(d);
  }
  pages->onPageChanged.Add([dots](int page) {
    for (size_t i = 0; i < dots.size(); ++i)
      dots[i]->color = static_cast<int>(i) == page ? palette::Accent : palette::TrackOff;
  });
  Button* next = PrimaryButton(screen.safe, "NextButton", ui::BottomBand(size::Button, 60, space::L, space::L), "Next");
  next->onClick.Add([pages] { pages->GoToPage(pages->currentPage() + 1); });
}

void BuildSettingScreen() {
  ScreenRoot screen = MakeScreen();
  TopBar(screen.safe, "Settings", "SETTINGS/TITLE", true);
  ScrollRect* list = ListBody(screen.safe);
  Transform* rows = list->content->transform();
  struct Entry {
    const char* name;
    const char* term;
    const char* scene;  // or a web page term
    bool web;
  };
  static const Entry kEntries[] = {
      {"DeviceSetting", "SETTINGS/BUTTON/DEVICE", GlobalManager::SCENE_DEVICE_SETTINGS, false},
      {"QuickLaunchSetting", "SETTINGS/BUTTON/QUICK_LAUNCH", GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS, false},
      {"UserSetting", "SETTINGS/BUTTON/USER", GlobalManager::SCENE_REGISTER, false},
      {"LanguagesSetting", "SETTINGS/BUTTON/LANGUAGES", GlobalManager::SCENE_LANGUAGES, false},
      {"FAQ", "SETTINGS/BUTTON/FAQ", "URL/FAQ", true},
      {"PrivacyPolicy", "SETTINGS/BUTTON/PRIVACY_POLICY", "URL/PRIVACY_POLICY", true},
      {"Terms", "SETTINGS/BUTTON/TERMS", "URL/TERMS_OF_SERVICE", true},
      {"Contact", "SETTINGS/BUTTON/CONTACT", "URL/SUPPORT_SERVICE", true},
      {"Sample", "SETTINGS/BUTTON/SAMPLE", "URL/SAMPLE_MARKER", true},
  };
  SectionHeader(rows, "AppSection", "App");
  Button* last = nullptr;
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const Entry& e = kEntries[i];
    if (i == 4) {
      EndSection(last ? last->gameObject() : nullptr);
      SectionHeader(rows, "InfoSection", "Information");
    }
    Button* b = NavigationRow(rows, e.name, "", e.term);
    last = b;
    std::string target = e.scene;
    if (e.web)
      b->onClick.Add([target] {
        if (GlobalManager::Instance) GlobalManager::Instance->OpenWebview(LocalizationManager::GetTranslation(target));
      });
    else
      b->onClick.Add([target] { GoTo(target); });
  }
  EndSection(last ? last->gameObject() : nullptr);
}

void BuildDeviceSettingsScreen() {
  ScreenRoot screen = MakeScreen();
  TopBar(screen.safe, "Device", "SETTINGS/BUTTON/DEVICE", true);
  ScrollRect* list = ListBody(screen.safe);
  Transform* rows = list->content->transform();
  SectionHeader(rows, "AppSection", "App");
  Toggle* last = nullptr;
  // App switches: stored at once under their preference keys.
  for (auto [name, term, key] : {std::tuple{"ToggleNoWifi", "SETTINGS/DEVICE/MOBILE_DATA_WARNING",
                                            PlayerPrefSetting::MOBILE_NETWORK_CHECKING},
                                 std::tuple{"ToggleQRCode", "SETTINGS/DEVICE/QR_CODE", PlayerPrefSetting::QRCODE_ENABLE}}) {
    std::string k = key;
    Toggle* t = SwitchRow(rows, name, "", term, PlayerPrefExtension::GetBool(k, true));
    t->onValueChanged.Add([k](bool on) { PlayerPrefExtension::SetBool(k, on); });
    last = t;
  }
  EndSection(RowOf(last));
  SectionHeader(rows, "PermissionSection", "Permissions");
  // Permission switches show what the platform grants; turning one on asks for it.
  for (auto [name, term, perm] : {std::tuple{"TogglePushNoti", "SETTINGS/DEVICE/NOTIFICATION", Permission::Notifications},
                                  std::tuple{"ToggleCamera", "SETTINGS/DEVICE/CAMERA", Permission::Camera},
                                  std::tuple{"ToggleMicrophone", "SETTINGS/DEVICE/MICROPHONE", Permission::Microphone},
                                  std::tuple{"TogglePhotoLibrary", "SETTINGS/DEVICE/PHOTO_LIBRARY",
                                             Permission::ExternalStorageWrite}}) {
    auto service = Engine::Current()->services().permissions;
    Toggle* t = SwitchRow(rows, name, "", term, service && service->HasPermission(perm));
    last = t;
    Permission p = perm;
    t->onValueChanged.Add([t, p](bool on) {
      auto s = Engine::Current()->services().permissions;
      if (!s) return;
      if (!on) {
        // Permissions are taken back in the system's settings, not here.
        t->SetIsOnWithoutNotify(s->HasPermission(p));
        if (s->HasPermission(p)) s->OpenAppSettings();
        return;
      }
      std::weak_ptr<GameObject> alive = t->gameObject()->weak();
      s->Request(p, [t, alive](PermissionAnswer a) {
        if (auto g = alive.lock(); g && !g->destroyed()) t->SetIsOnWithoutNotify(a == PermissionAnswer::Granted);
      });
    });
  }
  EndSection(RowOf(last));
}

void AddCameraPermissionNotice(Transform* canvas) {
  // Over the camera view when the camera may not be used: a calm sheet with the reason.
  Image* blocker = ui::MakeImage(canvas, "CameraBlocker", ui::Fill(), kit::palette::Background, true);
  Text* text = kit::Label(blocker->transform(), "ErrorText", "", ui::Centered({900, 480}), kit::type::Body,
                          kit::palette::Ink, TextAnchor::MiddleCenter);
  blocker->gameObject()->SetActive(false);
  auto* checker = canvas->gameObject()->AddComponent<CameraPermissionChecker>();
  checker->m_CameraBlocker = blocker;
  checker->m_ErrorText = text;
}

void RegisterAllScenes(bool startFlow) {
  const auto& names = SceneNames();
  SceneManager::Register(names[0], 0, [startFlow](Scene&) { BuildPreloadScene(startFlow); });
  for (size_t i = 1; i < names.size(); ++i) {
    std::string name = names[i];
    SceneManager::Register(name, static_cast<int>(i), [name](Scene&) {
      if (name == GlobalManager::SCENE_SPLASH) return BuildSplashScreen();
      if (name == GlobalManager::SCENE_DEVELOPMENT) return BuildDevelopmentConsole();
      if (name == GlobalManager::SCENE_MARKER_CAM) return BuildMarkerCameraScreen();
      if (name == GlobalManager::SCENE_REGISTER) return BuildRegisterScene();
      if (name == GlobalManager::SCENE_TUTORIAL) return BuildTutorialScene();
      if (name == GlobalManager::SCENE_QUICK_LAUNCH) return BuildQuickLaunchScene();
      if (name == GlobalManager::SCENE_SETTING) return BuildSettingScene();
      if (name == GlobalManager::SCENE_LANGUAGES) return BuildLocalizationScene();
      if (name == GlobalManager::SCENE_DEVICE_SETTINGS) return BuildDeviceSettingsScene();
      if (name == GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS) return BuildQuickLaunchSettingsScene();
      if (name == GlobalManager::SCENE_MARKERLESS_CAM) return BuildMarkerlessCameraScreen();
      if (name == GlobalManager::SCENE_MARKERLESS_MENU) return BuildMarkerlessMenuScreen();
      if (name == GlobalManager::SCENE_STAMP_RALLY) return BuildStampRallyScreen();
      if (name == GlobalManager::SCENE_NOTICE) return BuildNoticeScreen();
      if (name == GlobalManager::SCENE_SHARE) return BuildShareScreen();
      if (name == GlobalManager::SCENE_WEBVIEW) return BuildWebviewScreen();
      BuildPlaceholderScreen(name);
    });
  }
}

}  // namespace arstage
