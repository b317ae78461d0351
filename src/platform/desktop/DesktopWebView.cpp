/*
 * Stands in for an embedded web view by handing addresses to the engine's opener and reporting
 * back through posted callbacks. A static list of shown views, changed only by SetVisibility,
 * decides which one receives script messages.
 */
#include "platform/desktop/DesktopWebView.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

namespace {
// The web views shown, in the order shown (main thread only).
std::vector<DesktopWebView*>& ShownViews() {
  static std::vector<DesktopWebView*> views;
  return views;
}
}  // namespace

DesktopWebView::DesktopWebView(Engine& engine) : engine_(engine) {}

// Takes the view off the shown list, which holds raw pointers and would otherwise keep a dangling
// one.
DesktopWebView::~DesktopWebView() { SetVisibility(false); }

void DesktopWebView::Init(WebViewCallbacks callbacks, bool, const std::string&, bool) {
  callbacks_ = std::move(callbacks);
}

void DesktopWebView::SetMargins(int, int, int, int) {}

void DesktopWebView::SetVisibility(bool visible) {
  auto& views = ShownViews();
  // Removing first keeps a view in the list at most once, and showing it again moves it to the
  // end, where Shown() looks.
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  visible_ = visible;
  if (visible) views.push_back(this);
}

DesktopWebView* DesktopWebView::Shown() { return ShownViews().empty() ? nullptr : ShownViews().back(); }

bool DesktopWebView::DeliverScriptMessage(const std::string& message) {
  DesktopWebView* view = Shown();
  if (!view || !view->callbacks_.scriptMessage) return false;
  view->callbacks_.scriptMessage(message);
  return true;
}

void DesktopWebView::LoadURL(const std::string& url) {
  auto report = [this](std::function<void(const std::string&)> cb, std::string text) {
    // The callback and text are captured by value, so the posted call does not touch this view.
    if (cb) engine_.Post([cb, text] { cb(text); });
  };
  const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
  if (url.empty()) return report(callbacks_.error, "no address to load");
  if (!web) return report(callbacks_.error, "only http and https pages open in the browser: " + url);
  auto opener = engine_.services().urlOpener;
  if (!opener) return report(callbacks_.error, "no browser on this desktop");
  opener->Open(url);
  report(callbacks_.loaded, url);
}

std::unique_ptr<IWebViewBackend> DesktopWebViewFactory::Create() { return std::make_unique<DesktopWebView>(engine_); }

}  // namespace arstage
