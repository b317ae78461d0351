#include "ui/SafeAreaChecker.h"

#include "engine/Application.h"

namespace arstage {

void SafeAreaChecker::Start() {
  // The development mode is the debug build (the same test DevelopmentManager::DevModeEnabled
  // makes; asked here directly so the UI effects need nothing of the server client).
  if (Application::isDebugBuild()) {
    if (SafeLine) SafeLine->SetActive(true);
  } else {
    gameObject()->SetActive(false);
  }
}

}  // namespace arstage
