#pragma once
// The web-view screen "11.webview": one page in a rectangle of the screen, with a back
// button. The page's script messages are treated as deep links.
#include <functional>
#include <string>

#include "engine/UI.h"

namespace arstage {

class WebViewObject;

class WebviewController : public Component {
 public:
  Graphic* m_RectDisplay = nullptr;  // the area the page covers
  WebViewObject* WebView_ = nullptr;

  // Where script messages go on: the deep-link handler (set where the app is put
  // together).
  static inline std::function<void(const std::string&)> OnDeeplink;

  void OnBack();

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
