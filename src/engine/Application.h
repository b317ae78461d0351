#pragma once
#include <string>

namespace arstage {
// Facts and services of the running app, through the current engine.
struct Application {
  static const std::string& version();
  static bool isDebugBuild();
  static bool isEditor();
  static const std::string& persistentDataPath();
  static const std::string& temporaryCachePath();
  static const std::string& systemLanguage();
  static const std::string& deviceUniqueIdentifier();
  static const std::string& platform();
  static void set_targetFrameRate(int fps);
  static int targetFrameRate();
  // Hands the address to the system's opener (recorded in tests).
  static void OpenURL(const std::string& url);
  // A text resource shipped with the app (empty when absent).
  static std::string LoadTextResource(const std::string& name);
};
}  // namespace arstage
