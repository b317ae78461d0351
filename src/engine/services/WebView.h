#pragma once
// An embedded web view, as the platform offers one: placed by margins on the screen, it
// loads an address and reports the page's script messages, its errors and its loads as
// texts on the main thread.
#include <functional>
#include <memory>
#include <string>

namespace arstage {

struct WebViewCallbacks {
  std::function<void(const std::string&)> scriptMessage, error, loaded;
};

class IWebViewBackend {
 public:
  virtual ~IWebViewBackend() = default;
  virtual void Init(WebViewCallbacks callbacks, bool transparent, const std::string& userAgent, bool modernEngine) = 0;
  // Screen pixels from each edge.
  virtual void SetMargins(int left, int top, int right, int bottom) = 0;
  virtual void SetVisibility(bool visible) = 0;
  virtual void LoadURL(const std::string& url) = 0;
};

class IWebViewFactory {
 public:
  virtual ~IWebViewFactory() = default;
  virtual std::unique_ptr<IWebViewBackend> Create() = 0;
};

}  // namespace arstage
