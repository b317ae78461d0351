#include "engine/SceneManager.h"
#include "engine/UIBuilder.h"
#include "scenes/Scenes.h"
#include "shell/GlobalManager.h"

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

void BuildPlaceholderScreen(const std::string& name) {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {});
  ui::MakeText(canvas->transform(), "Title", name, {0, 1700, 1080, 120});
  Button* back = ui::MakeButton(canvas->transform(), "BackButton", {40, 1780, 200, 100}, "Back");
  back->onClick.Add([] {
    if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
  });
}

void RegisterAllScenes() {
  const auto& names = SceneNames();
  SceneManager::Register(names[0], 0, [](Scene&) { BuildPreloadScene(); });
  for (size_t i = 1; i < names.size(); ++i) {
    std::string name = names[i];
    SceneManager::Register(name, static_cast<int>(i), [name](Scene&) { BuildPlaceholderScreen(name); });
  }
}

}  // namespace arstage
