#include "engine/SceneManager.h"
#include "engine/UIBuilder.h"
#include "scenes/Scenes.h"
#include "scenes/OnboardingScenes.h"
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

GameObject* BuildPlaceholderScreen(const std::string& name) {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {});
  ui::MakeText(canvas->transform(), "Title", name, {0, 1700, 1080, 120});
  Button* back = ui::MakeButton(canvas->transform(), "BackButton", {40, 1780, 200, 100}, "Back");
  back->onClick.Add([] {
    if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
  });
  return canvas;
}

void BuildSplashScreen() {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {});
  ui::MakeText(canvas->transform(), "Title", "ARStage Player", {0, 1100, 1080, 160});
  ui::MakeText(canvas->transform(), "Version", "", {0, 80, 1080, 60})->gameObject()->AddComponent<ApplicationVersion>();
  auto* splash = canvas->AddComponent<SplashScreenCanvas>();
  // The tracker camera object of the preload scene.
  splash->m_TrackerCamera = GameObject::FindIncludingInactive("ARCamera");
}

void BuildDevelopmentConsole() {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {});
  ui::MakeText(canvas->transform(), "Title", "Development console", {0, 1600, 1080, 120});
  auto* dev = canvas->AddComponent<DevelopmentCanvas>();
  dev->m_DevelopmentButton = ui::MakeButton(canvas->transform(), "DevelopmentButton", {140, 1100, 800, 140}, "Development");
  dev->m_ProductionButton = ui::MakeButton(canvas->transform(), "ProductionButton", {140, 900, 800, 140}, "Production");
  dev->m_ClearCacheButton = ui::MakeButton(canvas->transform(), "ClearCacheButton", {140, 600, 800, 140}, "Clear cache");
}

void AddCameraPermissionNotice(Transform* canvas) {
  Image* blocker = ui::MakeImage(canvas, "CameraBlocker", {});
  Text* text = ui::MakeText(blocker->transform(), "ErrorText", "", {90, 800, 900, 320});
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
      GameObject* canvas = BuildPlaceholderScreen(name);
      if (name == GlobalManager::SCENE_MARKERLESS_CAM)
        AddCameraPermissionNotice(canvas->transform());
    });
  }
}

}  // namespace arstage
