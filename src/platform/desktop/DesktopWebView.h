#pragma once
// The desktop's web view: the page opens in the system browser (through the engine's
// address opener), outside the player's window. What that means:
// - margins, visibility and transparency have no effect on the page; the browser shows
//   it whole, in a window of its own, and it stays open when the player's screen closes;
// - the page is "loaded" once the browser was handed the address; errors are what can be
//   known before that (no address, not http or https, no opener); the page's own load
//   errors stay in the browser;
// - the page cannot call into the player directly. Its script messages come the way links
//   from outside come (the desktop's link bridge, `arstage --open-link TEXT`): while a web
//   view is shown, what arrives there is handed to it as the page's message
//   (DeliverScriptMessage), and the web-view screen passes it on as a deep link.
#include <string>
#include <vector>

#include "engine/services/WebView.h"

namespace arstage {

class Engine;

class DesktopWebView : public IWebViewBackend {
 public:
  explicit DesktopWebView(Engine& engine);
  ~DesktopWebView() override;
  void Init(WebViewCallbacks callbacks, bool transparent, const std::string& userAgent, bool modernEngine) override;
  void SetMargins(int left, int top, int right, int bottom) override;
  void SetVisibility(bool visible) override;
  void LoadURL(const std::string& url) override;

  // The message goes to the web view shown last (false when none is shown).
  static bool DeliverScriptMessage(const std::string& message);
  static DesktopWebView* Shown();

 private:
  Engine& engine_;
  WebViewCallbacks callbacks_;
  bool visible_ = false;
};

class DesktopWebViewFactory : public IWebViewFactory {
 public:
  explicit DesktopWebViewFactory(Engine& engine) : engine_(engine) {}
  std::unique_ptr<IWebViewBackend> Create() override;

 private:
  Engine& engine_;
};

}  // namespace arstage
