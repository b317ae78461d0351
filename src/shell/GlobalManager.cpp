/*
 * Moves the app from one screen scene to the next behind a fade. The public load calls set the
 * camera and parameters, then meet in LoadSceneAsync, which lets one change run at a time. The
 * routine it starts covers the screen, records and unloads the old scene, loads the new one and
 * uncovers it. LastParameters_ and LastCameraFlag_ describe the screen on show until the new one
 * has loaded, so that a history entry can restore it.
 */
#include "shell/GlobalManager.h"

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

// The object has to outlive scene changes, since the routines that carry them out run on it.
void GlobalManager::Awake() {
  Instance = this;
  DontDestroyOnLoad(gameObject());
}

void GlobalManager::Start() {
  if (Application::isDebugBuild() && m_FrameRateChecker) m_FrameRateChecker->SetActive(true);
}

void GlobalManager::Update() {
  // Held, not just pressed: while the key stays down this runs every frame and only the
  // loading flag keeps a second change from starting.
  if (Input::GetKey(KeyCode::Escape) && !SceneHistories_.empty()) {
    // Overlays are closed before the change starts, so none is left over the previous screen. With
    // an empty history the key does nothing here.
    if (PopupScreenManager::Instance) PopupScreenManager::Instance->ForceHide();
    if (CloseMenuHook) CloseMenuHook();
    if (HideChooserHook) HideChooserHook();
    LoadPreviousScene();
  }
}

void GlobalManager::LoadScene(const std::string& sceneName, bool isStack, bool useDefaultCamera, bool fadeOut,
                              bool resetParameter) {
  SetActiveTrackerCamera(!useDefaultCamera);
  LoadSceneAsync(sceneName, isStack, useDefaultCamera, fadeOut);
  // The reset comes after the start of the change but normally before its fade ends. The new
  // screen then opens without parameters, and the history entry for the screen being left holds
  // none either.
  if (resetParameter) {
    Parameters = nullptr;
    LastParameters_ = nullptr;
  }
}

void GlobalManager::LoadSceneWithParameters(const std::string& sceneName, bool isStack, bool useDefaultCamera,
                                            ParameterList parameters) {
  SetActiveTrackerCamera(!useDefaultCamera);
  // Set before the change starts, because LoadSceneAdditive reads Parameters once the scene has
  // loaded.
  Parameters = std::move(parameters);
  LoadSceneAsync(sceneName, isStack, useDefaultCamera, true);
}

void GlobalManager::LoadSceneAsync(const std::string& name, bool isStack, bool useDefaultCamera, bool fadeOut) {
  if (IsLoading_) return;
  // A name that cannot be loaded would leave the app on a blank screen: refuse it up front.
  if (!SceneManager::IsRegistered(name)) {
    Debug::LogError("Screen change refused: scene '" + name + "' does not exist");
    return;
  }
  // Stays set until the new screen has fully faded in. Calls made in between are dropped, not
  // queued.
  IsLoading_ = true;
  StartRoutine(ChangeScene(name, isStack, useDefaultCamera, fadeOut));
}

// The name is taken by value because the routine outlives the call that started it. The scene with
// build index 0 is neither unloaded nor recorded, so what it holds stays loaded under the screens.
Routine GlobalManager::ChangeScene(std::string name, bool isStack, bool useDefaultCamera, bool fadeOut) {
  if (fadeOut) co_await FadeOut_();
  Scene* a = SceneManager::GetActiveScene();
  if (a && a->buildIndex() >= 1) {
    std::string aName = a->name();
    // Opening the screen on top of the history counts as going back to it, so its entry goes
    // first. With history [A, B] and C on show, opening B leaves [A], or [A, C] when isStack is
    // set. Reloading the current screen adds no entry.
    if (!SceneHistories_.empty() && SceneHistories_.back().SceneName == name) SceneHistories_.pop_back();
    if (isStack && name != aName) SceneHistories_.push_back({aName, LastParameters_, LastCameraFlag_});
    co_await SceneManager::UnloadSceneAsync(aName);
  }
  co_await LoadSceneAdditive(name, useDefaultCamera);
}

Routine GlobalManager::LoadSceneAdditive(std::string name, bool useDefaultCamera) {
  co_await SceneManager::LoadSceneAsync(name);
  // These two change only now, after ChangeScene has used the old values for the history entry.
  LastCameraFlag_ = useDefaultCamera;
  LastParameters_ = ShallowCopy(Parameters);
  SceneManager::SetActiveScene(SceneManager::GetSceneByName(name));
  Debug::Log("Screen shown: " + name);
  co_await FadeIn();
  IsLoading_ = false;
}

// The blocker goes on before the first step, so it is there for the whole fade. At speed 3, alpha
// goes from 0 to 0.99 in about a third of a second. Without a canvas group the fade ends at once.
Routine GlobalManager::FadeOut_() {
  if (m_Blocker) m_Blocker->gameObject()->SetActive(true);
  while (m_CanvasGroup && m_CanvasGroup->alpha < 0.99f) {
    m_CanvasGroup->alpha += Time::deltaTime() * Speed_;
    co_await NextFrame();
  }
}

Routine GlobalManager::FadeIn() {
  while (m_CanvasGroup && m_CanvasGroup->alpha > 0) {
    m_CanvasGroup->alpha -= Time::deltaTime() * Speed_;
    co_await NextFrame();
  }
  // Released last, when the cover is fully gone.
  if (m_Blocker) m_Blocker->gameObject()->SetActive(false);
}

void GlobalManager::LoadPreviousScene() {
  if (IsLoading_) return;
  if (SceneHistories_.empty()) return;
  // Copied, because pop_back destroys the entry. The load passes isStack as false, so the screen
  // being left is not recorded and going back twice moves two screens down.
  SceneData e = SceneHistories_.back();
  SceneHistories_.pop_back();
  Parameters = e.Parameters;
  SetActiveTrackerCamera(!e.IsDefaultCamera);
  LoadSceneAsync(e.SceneName, false, e.IsDefaultCamera, true);
}

std::string GlobalManager::GetCurrentScene() const {
  Scene* s = SceneManager::GetActiveScene();
  return s ? s->name() : std::string();
}

// Updates the record of the current screen too, so a later history entry for it carries the new
// parameters.
void GlobalManager::SetParameters(ParameterList parameters) {
  Parameters = parameters;
  LastParameters_ = std::move(parameters);
}

// The tracker camera and the background camera are switched in opposition: true turns the tracker
// on and the background off.
void GlobalManager::SetActiveTrackerCamera(bool isActived) {
  if (auto* tracker = FindObjectOfType<TrackerCameraBehaviour>(true)) {
    tracker->set_enabled(isActived);
    if (auto* cam = tracker->GetComponent<Camera>()) cam->set_enabled(isActived);
  }
  if (m_BackgroundCamera) m_BackgroundCamera->set_enabled(!isActived);
}

// The first callback runs while the screen is covered, the second once it is visible again. Either
// may be empty.
Routine GlobalManager::FadeBoth(std::function<void()> onFadeOut, std::function<void()> onFadeIn) {
  co_await FadeOut_();
  if (onFadeOut) onFadeOut();
  co_await FadeIn();
  if (onFadeIn) onFadeIn();
}

void GlobalManager::Fade(std::function<void()> onFadeOut, std::function<void()> onFadeIn) {
  StartRoutine(FadeBoth(std::move(onFadeOut), std::move(onFadeIn)));
}

void GlobalManager::OpenWebview(const std::string& url) {
  // The address travels through the preferences, not through Parameters, and is stored before the
  // load begins.
  PlayerPrefs::SetString(PlayerPrefSetting::WEBVIEW_URL, url);
  SetActiveTrackerCamera(false);
  LoadSceneAsync(SCENE_WEBVIEW, true, true, true);
}

}  // namespace arstage
