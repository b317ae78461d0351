#pragma once
// The phone's system services as a web page has them (docs/web.md, "Where the browser
// differs"). All of them talk to the page on the browser's main thread; called from
// another thread, the page's part is queued there.
// - The web view opens its page in a new tab of the browser. The tab is the browser's:
//   margins, visibility and transparency have no effect on it, it stays open when the
//   player's screen closes, and its page cannot call into the player (no script
//   messages). A browser opens a tab only shortly after a touch of the user's; a tab it
//   blocks is the web view's error.
// - Sharing a file offers it to the Web Share API where the browser has one that takes
//   files (phones), and otherwise downloads it.
// - The gallery's save is a download of the picture under its gallery name: the browser
//   puts it where downloads go (on a phone, offered to the photo app).
// - Deep links are the page's query string: a page opened as https://HOST/?KEY=VALUE
//   hands its whole address to the link receiver at start, as `arstage --open-link`
//   does on the desktop.
#include <memory>
#include <string>

#include "engine/Services.h"
#include "engine/services/Gallery.h"
#include "engine/services/ShareSheet.h"
#include "engine/services/WebView.h"

namespace arstage {

class Engine;

class WebTabView : public IWebViewBackend {
 public:
  explicit WebTabView(Engine& engine) : engine_(engine) {}
  void Init(WebViewCallbacks callbacks, bool transparent, const std::string& userAgent, bool modernEngine) override;
  void SetMargins(int, int, int, int) override {}
  void SetVisibility(bool) override {}
  void LoadURL(const std::string& url) override;

 private:
  Engine& engine_;
  WebViewCallbacks callbacks_;
};

class WebTabViewFactory : public IWebViewFactory {
 public:
  explicit WebTabViewFactory(Engine& engine) : engine_(engine) {}
  std::unique_ptr<IWebViewBackend> Create() override { return std::make_unique<WebTabView>(engine_); }

 private:
  Engine& engine_;
};

// Addresses the player opens (a marker's link, the store) go to a new tab; each is
// recorded as the desktop's are.
class WebUrlOpener : public RecordingUrlOpener {
 public:
  void Open(const std::string& url) override;
};

class WebShareSheet : public IShareSheet {
 public:
  // False when the file cannot be read; the share itself goes on in the page, whose
  // answer (a share the user dismissed) goes to the developer log.
  bool Share(const ShareRequest& request, std::string* error) override;
};

class WebDownloadGallery : public IGalleryPlugin {
 public:
  explicit WebDownloadGallery(Engine& engine) : engine_(engine) {}
  void Native_SaveMediaToGallery(const std::string& path, const std::string& fileName, const std::string& album,
                                 Answer answer) override;

 private:
  Engine& engine_;
};

// The page's address when it carries a query string (a deep link), else empty. Once
// taken, the query leaves the address bar, so a reload does not hand the link over again.
std::string TakePageLink();
// Hands the page's deep link, if any, to the engine's link receiver (at start, on the
// main thread).
void DeliverPageLink(Services& services);

// Opens an http or https address in a new tab; false with the reason when the browser
// would not (another kind of address, or the browser blocked the tab).
bool OpenInNewTab(const std::string& url, std::string* error = nullptr);
// Offers bytes as a download named fileName (a plain name; anything else becomes "_").
void OfferDownload(const std::string& bytes, const std::string& fileName, const std::string& mimeType);

}  // namespace arstage
