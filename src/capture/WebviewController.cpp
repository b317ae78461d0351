/*
 * Opens the page stored in the preferences and forwards its script messages to OnDeeplink. Start
 * creates the web view as a child object and sets its callbacks and margins before showing it and
 * loading the page.
 */
#include "capture/WebviewController.h"

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/WebViewObject.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

void WebviewController::Start() {
  GameObject* obj = GameObject::Create("WebViewObject", transform());
  WebView_ = obj->AddComponent<WebViewObject>();
  // The page's answers may come after the screen is gone.
  std::weak_ptr<GameObject> self = gameObject()->weak();
  WebViewCallbacks callbacks;
  // Captures the weak reference alone; OnDeeplink is static, so this is not needed.
  callbacks.scriptMessage = [self](const std::string& m) {
    if (self.expired()) return;
    Debug::Log("CallFromJS[" + m + "]");
    if (OnDeeplink) OnDeeplink(m);
  };
  callbacks.error = [self](const std::string& m) {
    if (!self.expired()) Debug::LogError("CallOnError[" + m + "]");
  };
  callbacks.loaded = [self](const std::string& m) {
    if (!self.expired()) Debug::Log("CallOnLoaded[" + m + "]");
  };
  WebView_->Init(std::move(callbacks), false, "", true);

  if (m_RectDisplay) {
    // The page covers the display rectangle: margins from each edge of the screen.
    const Rect r = m_RectDisplay->ScreenRect();
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // The order is left, top, right, bottom, and r.y counts from the bottom edge. On a 1080 by
    // 1920 screen, a 1080 by 1600 rectangle at (0, 100) gives 0, 220, 0, 100.
    WebView_->SetMargins(static_cast<int>(r.x), static_cast<int>(h - r.y - r.height),
                         static_cast<int>(w - r.x - r.width), static_cast<int>(r.y));
  }
  WebView_->SetVisibility(true);
  WebView_->LoadURL(PlayerPrefs::GetString(PlayerPrefSetting::WEBVIEW_URL, ""));
}

void WebviewController::OnBack() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
}

}  // namespace arstage
