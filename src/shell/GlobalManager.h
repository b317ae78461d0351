#pragma once
#include <functional>
#include <stack>
#include <string>

#include "engine/Camera.h"
#include "engine/UI.h"
#include "shell/SceneData.h"
#include "shell/Singleton.h"

namespace arstage {

// The scene router: fades between screen scenes, keeps the back stack, answers the back
// key and switches between the tracker camera and the plain background camera.
class GlobalManager : public Singleton<GlobalManager> {
 public:
  static constexpr const char* SCENE_PRELOAD = "00.preload";
  static constexpr const char* SCENE_DEVELOPMENT = "00.2.development.console";
  static constexpr const char* SCENE_SPLASH = "01.splash.screen";
  static constexpr const char* SCENE_REGISTER = "02.register";
  static constexpr const char* SCENE_TUTORIAL = "04.tutorial";
  static constexpr const char* SCENE_QUICK_LAUNCH = "04.1.quick.launch.options";
  static constexpr const char* SCENE_MARKER_CAM = "05.marker.camera";
  static constexpr const char* SCENE_MARKERLESS_CAM = "06.markerless.camera";
  static constexpr const char* SCENE_MARKERLESS_MENU = "07.markerless.menu";
  static constexpr const char* SCENE_SHARE = "08.share";
  static constexpr const char* SCENE_NOTICE = "09.notice";
  static constexpr const char* SCENE_SETTING = "10.setting";
  static constexpr const char* SCENE_WEBVIEW = "11.webview";
  static constexpr const char* SCENE_LANGUAGES = "12.localization";
  static constexpr const char* SCENE_DEVICE_SETTINGS = "13.device.settings";
  static constexpr const char* SCENE_QUICK_LAUNCH_SETTINGS = "13.1.quick.launch.settings";
  static constexpr const char* SCENE_STAMP_RALLY = "14.stamp.rally";

  // Scene-supplied.
  Camera* m_BackgroundCamera = nullptr;
  CanvasGroup* m_CanvasGroup = nullptr;
  Image* m_Blocker = nullptr;
  GameObject* m_FrameRateChecker = nullptr;

  ParameterList Parameters;  // the parameters of the screen being opened or shown

  void LoadScene(const std::string& sceneName, bool isStack = true, bool useDefaultCamera = true, bool fadeOut = true,
                 bool resetParameter = false);
  void LoadSceneWithParameters(const std::string& sceneName, bool isStack, bool useDefaultCamera,
                               ParameterList parameters);
  void LoadSceneAsync(const std::string& name, bool isStack = false, bool useDefaultCamera = true, bool fadeOut = true);
  void LoadPreviousScene();
  std::string GetCurrentScene() const;
  void SetParameters(ParameterList parameters);
  void SetActiveTrackerCamera(bool isActived);
  void Fade(std::function<void()> onFadeOut, std::function<void()> onFadeIn);
  void OpenWebview(const std::string& url);

  // What the back key also closes; the menu bar and the follow-up chooser hook in here.
  std::function<void()> CloseMenuHook;
  std::function<void()> HideChooserHook;

  // State, readable by tests and screens.
  const std::vector<SceneData>& SceneHistories() const { return SceneHistories_; }
  bool IsLoading() const { return IsLoading_; }
  bool LastCameraFlag() const { return LastCameraFlag_; }
  const ParameterList& LastParameters() const { return LastParameters_; }
  float Speed_ = 3;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  Routine ChangeScene(std::string name, bool isStack, bool useDefaultCamera, bool fadeOut);
  Routine LoadSceneAdditive(std::string name, bool useDefaultCamera);
  Routine FadeOut_();
  Routine FadeIn();
  Routine FadeBoth(std::function<void()> onFadeOut, std::function<void()> onFadeIn);

  std::vector<SceneData> SceneHistories_;  // back stack, top at the end
  bool IsLoading_ = false;
  bool LastCameraFlag_ = true;
  ParameterList LastParameters_;
};

}  // namespace arstage
