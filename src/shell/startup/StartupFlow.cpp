/*
 * Carries the app from launch to its first working screen. The launcher loads the development or
 * the splash scene and asks for permissions. The splash then runs two timed chains side by side:
 * one switches on the tracker camera and checks storage access, the other checks the version,
 * starts services and picks the next scene from flags read at its start. The remaining components
 * set the first language, fill the version label and block camera screens lacking permission. What
 * must outlast a run, such as a permanent denial, goes through the player preferences.
 */
#include "shell/startup/StartupFlow.h"

#include <stdexcept>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "server/client/DevelopmentManager.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
IPermissionService& Permissions() { return *Engine::Current()->services().permissions; }
}  // namespace

void PreloadController::Start() {
  Application::set_targetFrameRate(60);
  if (DevelopmentManager::DevModeEnabled())
    GlobalManager::Instance->LoadScene(GlobalManager::SCENE_DEVELOPMENT, false, true, false);
  else
    GlobalManager::Instance->LoadScene(GlobalManager::SCENE_SPLASH, false, true, false);
  Permissions().Request(Permission::Gallery, nullptr);
  // No callback is needed: the camera screens query this permission again when they start.
  if (!Permissions().HasPermission(Permission::Camera)) Permissions().Request(Permission::Camera, nullptr);
}

void AndroidPermissionHelper::SetIsDeniedForever(const std::string& permission, bool isDeny) {
  PlayerPrefExtension::SetBool(DENY_FOREVER_PREFIX + permission, isDeny);
}

bool AndroidPermissionHelper::GetIsDeniedForever(const std::string& permission) {
  return PlayerPrefExtension::GetBool(DENY_FOREVER_PREFIX + permission, false);
}

// The stored flags are read once here, so the routing in OnFinishInitialized works from this
// snapshot even if preferences change while the splash is up.
void SplashScreenCanvas::Start() {
  IsRegistered_ = !PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, "").empty();
  IsFinishTutorial_ = PlayerPrefExtension::GetBool(PlayerPrefSetting::TUTORIAL_SETTING, false);
  IsShowQuickLaunch_ = PlayerPrefExtension::GetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, true);
  // Overrides a switched-off quick launch while no client ID is stored, unless QUICK_LAUNCH_ENABLE
  // is false.
  ForceToShowQuickLaunch_ = PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true) &&
                            PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST).empty();
  Invoke([this] { EnableCamera(); }, 1.0f);
  // Independent of the camera chain: with the default delay the camera comes on at 1.0 s, storage
  // is checked at 1.5 s and this runs at 2.5 s.
  Invoke([this] { Next(); }, m_DelayDuration);
}

void SplashScreenCanvas::EnableCamera() {
  if (m_TrackerCamera) m_TrackerCamera->SetActive(true);
  Invoke([this] { CheckAndroidPermission(); }, 0.5f);
}

void SplashScreenCanvas::CheckAndroidPermission() {
  const std::string name = PermissionName(Permission::ExternalStorageWrite);
  if (Permissions().HasPermission(Permission::ExternalStorageWrite)) {
    // Holding the permission clears an old permanent denial, so if it is withdrawn later the user
    // is asked again.
    AndroidPermissionHelper::SetIsDeniedForever(name, false);
    return;
  }
  if (!AndroidPermissionHelper::GetIsDeniedForever(name)) CheckStoragePermission();
}

void SplashScreenCanvas::CheckStoragePermission() {
  const std::string name = PermissionName(Permission::ExternalStorageWrite);
  // Captures only the name, not this, so the answer can arrive after the splash is gone.
  Permissions().Request(Permission::ExternalStorageWrite, [name](PermissionAnswer a) {
    if (a == PermissionAnswer::DeniedForever) AndroidPermissionHelper::SetIsDeniedForever(name, true);
  });
}

// The first differing part decides: installed 1.3.0 against required 1.2.9 is accepted at 3 > 2
// without reaching the last part. Extra installed parts are ignored, and an empty requirement
// accepts everything, but 1.2 against 1.2.0 throws.
bool SplashScreenCanvas::IsVersionAccepted(const std::vector<int>& installed, const std::vector<int>& required) {
  for (size_t i = 0; i < required.size(); ++i) {
    if (i >= installed.size()) throw std::out_of_range("installed version is shorter than the required one");
    if (installed[i] > required[i]) return true;
    if (installed[i] < required[i]) return false;
  }
  return true;
}

void SplashScreenCanvas::Next() {
  // The callbacks may run after the scene has changed, so each tests this weak handle before
  // touching this.
  std::weak_ptr<GameObject> self = gameObject()->weak();
  Request::GetVersion(
      [this, self](const std::vector<int>& required) {
        if (self.expired()) return;
        // A failure here is raised into the transport's guard and ends in the error path.
        std::vector<int> installed = Request::GetVersionNumber(Application::version());
        if (IsVersionAccepted(installed, required)) {
          CheckRegisterdAndTutorial();
          return;
        }
        PopupScreenManager::Instance->ShowOneOption(LocalizationManager::GetTranslation("POPUP/INVALID_VERSION"),
                                                    [this, self] {
                                                      if (self.expired()) return;
                                                      Application::OpenURL(STORE_PAGE);
                                                      // Repeats the whole check after the store was
                                                      // opened, so an outdated version keeps meeting the
                                                      // popup.
                                                      Invoke([this] { Next(); }, 2.0f);
                                                    });
      },
      [this, self](WebExceptionStatus, const std::string& message) {
        // A failed check doesn't block the launch; startup goes on as if the version were
        // accepted.
        if (self.expired()) return;
        Debug::LogWarning("Version check skipped: " + message);
        CheckRegisterdAndTutorial();
      });
}

void SplashScreenCanvas::CheckRegisterdAndTutorial() {
  if (!m_StartServices) {
    OnFinishInitialized();
    return;
  }
  std::weak_ptr<GameObject> self = gameObject()->weak();
  m_StartServices([this, self] {
    if (!self.expired()) OnFinishInitialized();
  });
}

// The order sets the priority: an unfinished tutorial wins over a missing registration, and both
// win over quick launch. The marker camera is reached only when none of them applies.
void SplashScreenCanvas::OnFinishInitialized() {
  auto* gm = GlobalManager::Instance;
  if (!IsFinishTutorial_)
    gm->LoadScene(GlobalManager::SCENE_TUTORIAL, false, true);
  else if (!IsRegistered_)
    gm->LoadScene(GlobalManager::SCENE_REGISTER, false, true);
  else if (IsShowQuickLaunch_ || ForceToShowQuickLaunch_)
    gm->LoadScene(GlobalManager::SCENE_QUICK_LAUNCH, false, true);
  else
    gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false);
}

bool DefaultLangController::CheckFirst() { return PlayerPrefExtension::GetBool(PlayerPrefSetting::DEFAULT_LANGUAGE); }

void DefaultLangController::Start() {
  if (CheckFirst()) return;
  LocalizationManager::SetCurrentLanguage(Application::systemLanguage() == "Japanese" ? "Japanese" : "English");
  // Marks the choice as made, so later launches leave the current language alone.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::DEFAULT_LANGUAGE, true);
}

void ApplicationVersion::Start() {
  // Tabs, line feeds and carriage returns go (the pattern "\t|\n|\r").
  std::string commit;
  for (char c : Application::LoadTextResource("commit"))
    if (c != '\t' && c != '\n' && c != '\r') commit += c;
  if (auto* t = GetComponent<Text>()) t->text = "Version " + Application::version() + " (" + commit + ")";
}

void CameraPermissionChecker::Start() {
  // Both texts must be ready before Apply, which copies them into the label.
  ErrorPermission_ = PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/CAMERA_PERMISSION"));
  PleseRestart_ = PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/PLEASE_RESTART"));
  Apply(Permissions().HasPermission(Permission::Camera));
}

// NeedRestart_ is static and is never cleared here, so one refusal is remembered across screens: a
// later grant shows the restart notice instead of lifting the blocker. A grant with no earlier
// refusal changes nothing.
void CameraPermissionChecker::Apply(bool granted) {
  if (!granted) {
    if (m_ErrorText) m_ErrorText->text = ErrorPermission_;
    if (m_CameraBlocker) m_CameraBlocker->gameObject()->SetActive(true);
    NeedRestart_ = true;
  } else if (NeedRestart_) {
    if (m_ErrorText) m_ErrorText->text = PleseRestart_;
    if (m_CameraBlocker) m_CameraBlocker->gameObject()->SetActive(true);
  }
}

void CameraPermissionChecker::CheckAndVerifyCameraPermission(const std::string& permissionWasGranted) {
  // Only the exact text "true" counts as granted; anything else, even "True", is a refusal.
  Apply(permissionWasGranted == "true");
}

}  // namespace arstage
