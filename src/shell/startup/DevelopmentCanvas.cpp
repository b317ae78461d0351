/*
 * Wires the development screen's buttons, each of which may be absent. Two of them store the
 * server environment and go on to the splash scene through ToSplashScreen; the third wipes local
 * data and leaves the user on this screen. Disposable_ holds the click subscriptions until an
 * environment is chosen or the component is destroyed.
 */
#include "shell/startup/DevelopmentCanvas.h"

#include <filesystem>

#include "engine/Application.h"
#include "engine/Caching.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/PlayerPrefs.h"
#include "server/client/DevelopmentManager.h"
#include "shell/DebugConsole.h"
#include "shell/GlobalManager.h"

namespace arstage {

void DevelopmentCanvas::Start() {
  DebugConsole::StartConsole();
  // One finger at a time while developing: pinches and second fingers are ignored.
  Input::set_multiTouchEnabled(false);
  if (m_ProductionButton) Disposable_.Add(m_ProductionButton->onClick, [this] { ToSplashScreen(true); });
  if (m_DevelopmentButton) Disposable_.Add(m_DevelopmentButton->onClick, [this] { ToSplashScreen(false); });
  if (m_ClearCacheButton) Disposable_.Add(m_ClearCacheButton->onClick, [this] { ClearCache(); });
}

void DevelopmentCanvas::ToSplashScreen(bool production) {
  DevelopmentManager::SetProductionMode(production);
  GlobalManager::Instance->LoadScene(GlobalManager::SCENE_SPLASH, false, true, false);
  // Runs after SetProductionMode, so a listener that re-reads its settings sees the new
  // environment.
  if (DevelopmentCanvasHooks::OnEnvironmentChanged) DevelopmentCanvasHooks::OnEnvironmentChanged();
  Disposable_.Dispose();
}

void DevelopmentCanvas::ClearCache() {
  if (m_ClearCacheButton) m_ClearCacheButton->gameObject()->SetActive(false);
  Caching::ClearCache();
  PlayerPrefs::DeleteAll();
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty loop instead of an exception.
  for (auto& entry : std::filesystem::directory_iterator(Application::temporaryCachePath(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  if (DevelopmentCanvasHooks::OnDataCleared) DevelopmentCanvasHooks::OnDataCleared();
  Debug::Log("Local data cleared");
}

}  // namespace arstage
