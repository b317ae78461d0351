#pragma once
// Platform services the browser build does not have yet, each with a clean refusal the
// screens already handle (docs/web.md lists them).
#include <memory>
#include <string>

#include "engine/services/ShareSheet.h"
#include "engine/services/WebView.h"

namespace arstage {

class Engine;

// Sharing a capture: refused with a reason (the capture itself is kept).
class UnavailableShareSheet : public IShareSheet {
 public:
  bool Share(const ShareRequest& request, std::string* error) override;
};

// The web view: every page load ends in an error callback, on the main thread's next
// frame, as a page that cannot be reached does.
class UnavailableWebViewFactory : public IWebViewFactory {
 public:
  explicit UnavailableWebViewFactory(Engine& engine) : engine_(engine) {}
  std::unique_ptr<IWebViewBackend> Create() override;

 private:
  Engine& engine_;
};

}  // namespace arstage
