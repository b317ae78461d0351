/*
 * Forwards web view calls to a backend made by the registered factory, while keeping margins and
 * visibility itself. Init must come first, since without a backend LoadURL can only report an
 * error.
 */
#include "engine/WebViewObject.h"

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

void WebViewObject::Init(WebViewCallbacks callbacks, bool transparent, const std::string& userAgent,
                         bool enableWKWebView) {
  callbacks_ = std::move(callbacks);
  auto factory = Engine::Current()->services().Get<IWebViewFactory>();
  backend_ = factory ? factory->Create() : nullptr;
  if (backend_) backend_->Init(callbacks_, transparent, userAgent, enableWKWebView);
}

void WebViewObject::SetMargins(int left, int top, int right, int bottom) {
  margins[0] = left;
  margins[1] = top;
  margins[2] = right;
  margins[3] = bottom;
  if (backend_) backend_->SetMargins(left, top, right, bottom);
}

void WebViewObject::SetVisibility(bool visible) {
  visible_ = visible;
  if (backend_) backend_->SetVisibility(visible);
}

void WebViewObject::LoadURL(const std::string& url) {
  if (backend_) {
    backend_->LoadURL(url);
    return;
  }
  if (callbacks_.error) {
    auto error = callbacks_.error;
    // Posting keeps the callback from running inside LoadURL. The lambda holds its own copy, so it
    // does not depend on this component still existing.
    Engine::Current()->Post([error] { error("no web view on this device"); });
  }
}

void WebViewObject::OnDestroy() {
  // Hides the page before the backend is released.
  if (backend_) backend_->SetVisibility(false);
  backend_.reset();
}

}  // namespace arstage
