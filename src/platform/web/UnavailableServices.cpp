/*
 * Refuses a share directly through its return value, but reports a failed page load later, through
 * a task posted to the engine. Init has to come before LoadURL, which copies the error callback
 * when it is called.
 */
#include "platform/web/UnavailableServices.h"

#include "engine/Debug.h"
#include "engine/Engine.h"

namespace arstage {

bool UnavailableShareSheet::Share(const ShareRequest& request, std::string* error) {
  if (error) *error = "sharing is not available in the browser yet (" + request.filePath + " is kept)";
  return false;
}

namespace {

class UnavailableWebView : public IWebViewBackend {
 public:
  explicit UnavailableWebView(Engine& engine) : engine_(engine) {}
  ~UnavailableWebView() override { *alive_ = false; }
  void Init(WebViewCallbacks callbacks, bool, const std::string&, bool) override { callbacks_ = std::move(callbacks); }
  void SetMargins(int, int, int, int) override {}
  void SetVisibility(bool) override {}
  void LoadURL(const std::string& url) override {
    Debug::LogWarning("Web view: " + url + " not opened: no web view in the browser yet");
    // The task captures the flag and the callback by value, not the view, so it can run after the
    // view is gone; the destructor's false then keeps it silent.
    engine_.Post([alive = alive_, error = callbacks_.error, url] {
      if (*alive && error) error("no web view in the browser yet: " + url);
    });
  }

 private:
  Engine& engine_;
  WebViewCallbacks callbacks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<IWebViewBackend> UnavailableWebViewFactory::Create() {
  return std::make_unique<UnavailableWebView>(engine_);
}

}  // namespace arstage
