#pragma once
// From launch to the first working screen: the first scene's launcher, the splash with its
// permission request, version check and routing, the first language, the version label,
// and the notice the camera screens show without the camera permission.
#include <functional>
#include <string>
#include <vector>

#include "engine/Services.h"
#include "engine/UI.h"
#include "shell/Singleton.h"

namespace arstage {

// Runs on the first frame of "00.preload".
class PreloadController : public Component {
 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

struct AndroidPermissionHelper {
  static constexpr const char* DENY_FOREVER_PREFIX = "DEVICE_SETTING_PREFIX_";
  static void SetIsDeniedForever(const std::string& permission, bool isDeny);
  static bool GetIsDeniedForever(const std::string& permission);
};

class SplashScreenCanvas : public Component {
 public:
  GameObject* m_TrackerCamera = nullptr;
  float m_DelayDuration = 2.5f;
  // Scene-supplied: starts the services the first screen needs (the analytics) and calls
  // ready once they are prepared. Unset, the splash routes on at once.
  std::function<void(std::function<void()> ready)> m_StartServices;
  bool IsRegistered_ = false, IsFinishTutorial_ = false, IsShowQuickLaunch_ = false, ForceToShowQuickLaunch_ = false;

  void CheckAndroidPermission();
  void CheckStoragePermission();
  void EnableCamera();
  void Next();
  void CheckRegisterdAndTutorial();
  void OnFinishInitialized();
  // The installed version is accepted when it is not older than the required one; a
  // shorter installed version that matches so far cannot be compared (throws).
  static bool IsVersionAccepted(const std::vector<int>& installed, const std::vector<int>& required);
  static constexpr const char* STORE_PAGE = "market://details?id=app.arstage.player";

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

class DefaultLangController : public Component {
 public:
  static bool CheckFirst();

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

class ApplicationVersion : public Component {
 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

class CameraPermissionChecker : public Component {
 public:
  Image* m_CameraBlocker = nullptr;
  Text* m_ErrorText = nullptr;
  static inline bool NeedRestart_ = false;
  std::string ErrorPermission_, PleseRestart_;
  void CheckAndVerifyCameraPermission(const std::string& permissionWasGranted);

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Apply(bool granted);
};

}  // namespace arstage
