#include "platform/web/WebPageServices.h"

#include <emscripten/emscripten.h>

#include <fstream>
#include <iterator>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/services/LinkReceiver.h"

namespace arstage {

namespace {

bool IsWebAddress(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// A name the download may carry: a plain file name, nothing that names a folder.
std::string PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return "_";
  std::string out = name;
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  return out;
}

// The page's script. Bytes given to the page are copied out of the program's memory
// first: the browser takes no shared memory into a Blob.
// clang-format off
int PageOpen(const std::string& url) {
  return MAIN_THREAD_EM_ASM_INT({
    var w = null;
    try { w = window.open(UTF8ToString($0), "_blank"); } catch (e) { w = null; }
    if (!w) return 0;
    /* The new tab gets no handle on the player's page. */
    try { w.opener = null; } catch (e) {}
    return 1;
  }, url.c_str());
}

void PageDownload(const std::string& bytes, const std::string& name, const std::string& type) {
  MAIN_THREAD_EM_ASM({
    var data = HEAPU8.slice($0, $0 + $1);
    var blob = new Blob([data], { type: UTF8ToString($3) || "application/octet-stream" });
    var href = URL.createObjectURL(blob);
    var a = document.createElement("a");
    a.href = href;
    a.download = UTF8ToString($2);
    a.style.display = "none";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(href); }, 60000);
  }, bytes.data(), int(bytes.size()), name.c_str(), type.c_str());
}

/* 1: the Web Share API took the file (its answer comes later, to the log); 0: no such API
   for files here. */
int PageShare(const std::string& bytes, const std::string& name, const std::string& type, const std::string& title,
              const std::string& text) {
  return MAIN_THREAD_EM_ASM_INT({
    if (!navigator.share || !navigator.canShare || typeof File === "undefined") return 0;
    var file = new File([HEAPU8.slice($0, $0 + $1)], UTF8ToString($2),
                        { type: UTF8ToString($3) || "application/octet-stream" });
    var data = { files: [file] };
    var title = UTF8ToString($4);
    var text = UTF8ToString($5);
    if (title) data.title = title;
    if (text) data.text = text;
    try { if (!navigator.canShare(data)) return 0; } catch (e) { return 0; }
    navigator.share(data).then(function() { console.log("share: shared " + file.name); },
                               function(e) { console.log("share: not shared (" + e.name + ": " + e.message + ")"); });
    return 1;
  }, bytes.data(), int(bytes.size()), name.c_str(), type.c_str(), title.c_str(), text.c_str());
}

/* The page's address, when its query string holds anything, into out; its length in
   bytes (0: no query). The query then leaves the address bar (the fragment stays). */
int PageTakeLink(char* out, int size) {
  return MAIN_THREAD_EM_ASM_INT({
    var loc = window.location;
    if (!loc.search || loc.search === "?") return 0;
    var href = loc.href;
    try { history.replaceState(history.state, "", loc.pathname + loc.hash); } catch (e) {}
    stringToUTF8(href, $0, $1);
    return lengthBytesUTF8(href);
  }, out, size);
}
// clang-format on

std::string PictureType(const std::string& name) {
  auto endsWith = [&](const char* ext) {
    const std::string e(ext);
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (endsWith(".png")) return "image/png";
  if (endsWith(".jpg") || endsWith(".jpeg")) return "image/jpeg";
  if (endsWith(".mp4")) return "video/mp4";
  return "";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool OpenInNewTab(const std::string& url, std::string* error) {
  if (!IsWebAddress(url)) {
    if (error) *error = "only http and https pages open in the browser: " + url;
    return false;
  }
  if (!PageOpen(url)) {
    if (error) *error = "the browser did not open a tab for " + url + " (a tab opens only shortly after a touch)";
    return false;
  }
  return true;
}

void OfferDownload(const std::string& bytes, const std::string& fileName, const std::string& mimeType) {
  PageDownload(bytes, PlainName(fileName), mimeType);
}

void WebTabView::Init(WebViewCallbacks callbacks, bool, const std::string&, bool) { callbacks_ = std::move(callbacks); }

void WebTabView::LoadURL(const std::string& url) {
  // The answers come on a later frame, as a platform's web view gives them.
  auto report = [this](std::function<void(const std::string&)> cb, std::string text) {
    if (cb) engine_.Post([cb, text] { cb(text); });
  };
  if (url.empty()) return report(callbacks_.error, "no address to load");
  std::string why;
  if (!OpenInNewTab(url, &why)) return report(callbacks_.error, why);
  report(callbacks_.loaded, url);
}

void WebUrlOpener::Open(const std::string& url) {
  RecordingUrlOpener::Open(url);
  std::string why;
  if (!OpenInNewTab(url, &why)) Debug::LogWarning(why);
}

bool WebShareSheet::Share(const ShareRequest& request, std::string* error) {
  std::string bytes;
  if (!ReadFileBytes(request.filePath, bytes)) {
    if (error) *error = "no file to share at " + request.filePath;
    return false;
  }
  const std::string name = PlainName(BaseName(request.filePath));
  if (!PageShare(bytes, name, request.mimeType, request.subject, request.text)) {
    // No share sheet for files in this browser: the file is downloaded instead.
    OfferDownload(bytes, name, request.mimeType);
  }
  return true;
}

void WebDownloadGallery::Native_SaveMediaToGallery(const std::string& path, const std::string& fileName,
                                                   const std::string& album, Answer answer) {
  bool ok = false;
  std::string result, bytes;
  const bool plain = PlainName(fileName) == fileName && PlainName(album) == album;
  if (!plain) {
    result = "the album and the file name must be plain names";
  } else if (!ReadFileBytes(path, bytes)) {
    result = "no picture at " + path;
  } else {
    // A download has no album: the browser keeps downloads in one place.
    OfferDownload(bytes, fileName, PictureType(fileName));
    ok = true;
    result = "downloaded as " + fileName;
  }
  engine_.Post([answer, ok, result] {
    if (answer) answer(ok, result);
  });
}

std::string TakePageLink() {
  // As long as a link the desktop's bridge takes.
  constexpr int kMaxLinkBytes = 64 * 1024;
  std::string buffer(kMaxLinkBytes + 1, '\0');
  const int length = PageTakeLink(buffer.data(), int(buffer.size()));
  if (length <= 0) return {};
  if (length > kMaxLinkBytes) {
    Debug::LogError("The page's address is too long for a deep link (" + std::to_string(length) + " bytes)");
    return {};
  }
  buffer.resize(size_t(length));
  return buffer;
}

void DeliverPageLink(Services& services) {
  const std::string link = TakePageLink();
  if (!link.empty()) LinkReceiver::Of(services).Deliver(link);
}

}  // namespace arstage
