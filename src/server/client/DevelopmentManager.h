#pragma once
namespace arstage {

// Which server environment the app talks to. Debug builds start on development, release
// builds on production; only the development console switches it.
struct DevelopmentManager {
  static bool DevModeEnabled();
  static bool ProductionEnvironment();
  static void SetProductionMode(bool production);
  // Forgets the flag so that the next read starts from the build type again (tests).
  static void Reset();
};

}  // namespace arstage
