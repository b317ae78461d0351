/*
 * Ties scene names to the functions that build their screens, and builds the plain ones itself:
 * splash, development console, placeholder and the camera permission notice. RegisterAllScenes
 * walks the list from SceneNames(), where a name's position is its build index, and hands
 * SceneManager one callback per name. The first callback carries the startFlow flag to the preload
 * builder; the others share one chain of name comparisons that ends in the placeholder. The splash
 * and the permission notice hand their objects to components that act on them later.
 */
#include <functional>
#include <iterator>
#include <utility>

#include "analytics/AnalyticsSender.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UIBuilder.h"
#include "scenes/BrowserScenes.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "shell/GlobalManager.h"
#include "shell/LoadingIndicators.h"
#include "shell/startup/DevelopmentCanvas.h"
#include "shell/startup/StartupFlow.h"

namespace arstage {

const std::vector<std::string>& SceneNames() {
  // The order matters: RegisterAllScenes uses the position as the build index, so the splash,
  // third in the list, gets index 2, and a name inserted before it moves it to 3. Preload has to
  // stay first, because entry 0 is the one given the preload builder. The list is built on the
  // first call and the same vector is returned afterwards.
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
  // `scene` is a std::string, so this compares the characters and not the pointers. The first
  // match wins.
  for (auto& [name, term] : kTitles)
    if (scene == name) return term;
  // A scene without an entry, such as the tutorial, gets an empty term.
  return "";
}

}  // namespace

GameObject* BuildPlaceholderScreen(const std::string& name) {
  ScreenRoot screen = MakeScreen();
  // The bar gets both the raw scene name and the term, which is empty for scenes the title table
  // leaves out.
  TopBar(screen.safe, name, TitleTermOf(name), true);
  // A screen still to come shows what it is.
  Image* mark = ui::MakeImage(screen.safe, "Mark", ui::Centered({216, 216}, {0, 180}), palette::AccentSoft, false);
  mark->sprite = "Circle";
  Image* icon = ui::MakeImage(mark->transform(), "Icon", ui::Centered({120, 120}), palette::Accent, false);
  icon->sprite = "Plus";
  // The raw scene name is drawn here whether or not a title term exists, so the screen can be told
  // apart from other placeholders.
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
  // `ready` is the continuation of the start-up. It runs at once when there is no analytics
  // sender, so a missing sender is logged but does not hold up the splash; otherwise it is moved
  // into the sender's OnPrepared and waits for that.
  splash->m_StartServices = [](std::function<void()> ready) {
    auto* analytics = AnalyticsSender::Instance;
    if (!analytics) {
      Debug::LogError("No analytics sender: routing without it");
      ready();
      return;
    }
    analytics->Initialize();
    analytics->OnPrepared = std::move(ready);
  };
  // The tracker camera object of the preload scene.
  splash->m_TrackerCamera = GameObject::FindIncludingInactive("ARCamera");
}

void BuildDevelopmentConsole() {
  ScreenRoot screen = MakeScreen();
  // The last argument leaves out the back button, unlike on the placeholder screen.
  TopBar(screen.safe, "Development console", "", false);
  auto* dev = screen.canvas->AddComponent<DevelopmentCanvas>();
  Transform* body = ui::MakeRect(screen.safe, "Body", ui::Fill(space::L, 0, space::L, size::TopBar))->transform();
  // The bands below take a height and then a distance from the top of the body. The server note,
  // for example, is 132 high at 120, so it ends at 252, and the first button starts 12 units lower
  // at 264.
  Label(body, "ServerCaption", "Server", ui::TopBand(72, space::L), type::Caption, palette::InkSecondary,
        TextAnchor::LowerLeft);
  Label(body, "ServerNote", "Choose the content server this run talks to.", ui::TopBand(132, 120), type::Body,
        palette::Ink, TextAnchor::UpperLeft);
  dev->m_DevelopmentButton = PrimaryButton(body, "DevelopmentButton", ui::TopBand(size::Button, 264), "Development");
  // Placed from the first button's height plus a gap, so it follows changes to those sizes. The
  // data caption below is fixed at 660, so two button heights and one gap have to fit into the 396
  // units between 264 and 660.
  dev->m_ProductionButton =
      SecondaryButton(body, "ProductionButton", ui::TopBand(size::Button, 264 + size::Button + space::S), "Production");
  Label(body, "DataCaption", "Local data", ui::TopBand(72, 660), type::Caption, palette::InkSecondary,
        TextAnchor::LowerLeft);
  Label(body, "DataNote", "Removes the cache, the history and every stored setting.", ui::TopBand(132, 744), type::Body,
        palette::Ink, TextAnchor::UpperLeft);
  dev->m_ClearCacheButton = SecondaryButton(body, "ClearCacheButton", ui::TopBand(size::Button, 924), "Clear cache");
  // Recolours only the label, which is reached as a Text child of the button; SecondaryButton has
  // to keep creating one.
  dev->m_ClearCacheButton->GetComponentInChildren<Text>(true)->color = palette::Danger;
  Label(body, "Version", "", ui::BottomBand(60, space::L), type::Caption, palette::InkTertiary,
        TextAnchor::MiddleCenter)
      ->gameObject()
      ->AddComponent<ApplicationVersion>();
}

void AddCameraPermissionNotice(Transform* canvas) {
  // Over the camera view when the camera may not be used: a calm sheet with the reason.
  Image* blocker = ui::MakeImage(canvas, "CameraBlocker", ui::Fill(), kit::palette::Background, true);
  // The text is a child of the blocker, so it is shown and hidden together with it.
  Text* text = kit::Label(blocker->transform(), "ErrorText", "", ui::Centered({900, 480}), kit::type::Body,
                          kit::palette::Ink, TextAnchor::MiddleCenter);
  blocker->gameObject()->SetActive(false);
  // The checker goes on the canvas and not on the blocker, so hiding the blocker does not
  // deactivate the component that holds it.
  auto* checker = canvas->gameObject()->AddComponent<CameraPermissionChecker>();
  checker->m_CameraBlocker = blocker;
  checker->m_ErrorText = text;
}

void RegisterAllScenes(bool startFlow) {
  const auto& names = SceneNames();
  // Entry 0 is registered apart from the loop because its builder is the only one that needs
  // startFlow.
  SceneManager::Register(names[0], 0, [startFlow](Scene&) { BuildPreloadScene(startFlow); });
  for (size_t i = 1; i < names.size(); ++i) {
    // A copy for the callback to capture by value, so the comparisons below do not depend on this
    // loop's variables after it has ended.
    std::string name = names[i];
    // The comparisons run when the callback is invoked, not at registration. Each match returns a
    // void call, which ends the chain there.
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
      // Reached only by a name that is added to SceneNames() without a branch above. It is a plain
      // statement because the builder returns a GameObject*, while the other paths of this lambda
      // return void.
      BuildPlaceholderScreen(name);
    });
  }
}

}  // namespace arstage
