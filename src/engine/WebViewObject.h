#pragma once
// The web view as a component of its object: it lives and goes with the object. The page
// itself is the platform's (IWebViewFactory); a run without one reports every load as an
// error.
#include <memory>
#include <string>

#include "engine/GameObject.h"
#include "engine/services/WebView.h"

namespace arstage {

class WebViewObject : public Component {
 public:
  void Init(WebViewCallbacks callbacks, bool transparent = false, const std::string& userAgent = "",
            bool enableWKWebView = false);
  void SetMargins(int left, int top, int right, int bottom);
  void SetVisibility(bool visible);
  void LoadURL(const std::string& url);

  // State, for tests.
  bool Visible() const { return visible_; }
  int margins[4] = {0, 0, 0, 0};  // left, top, right, bottom

 protected:
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  std::unique_ptr<IWebViewBackend> backend_;
  WebViewCallbacks callbacks_;
  bool visible_ = false;
};

}  // namespace arstage
