// The browser's HTTP transport: every transfer is one fetch() of the page, run on the
// browser's main thread (WebFetchInternal.h says why), its reply read as a stream, so a
// file reply goes to its temporary file piece by piece as it arrives and a reply kept in
// memory is held once. What the desktop transport gives and this one keeps: the reply
// caps, the stall rule, the expected size and MD5 of a file, no redirect followed, https
// only (plain http to a loopback host when allowed). What the browser keeps to itself:
// TLS and its certificates (a certificate it refuses is a failed fetch like any other, so
// there is no TrustFailure here), the connection's timeout, the User-Agent header (the
// browser's own is sent), and a redirect's status and address (the browser hides both
// from a page that does not follow it).
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "engine/Debug.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"
#include "platform/crypto/FileReplyCheck.h"
#include "platform/web/WebFetchInternal.h"

namespace arstage {

namespace {

using Transfer = WebClientExtension::Transfer;
using webfetch::End;

// Bytes a reply kept in memory has room for behind its end: the JSON parser's padding
// (simdjson reads up to 64 bytes past a text).
constexpr size_t kParserPadding = 64;

// The transfers the browser's thread works on, by the id its script knows them by.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<int, std::shared_ptr<Transfer>>& Registry() {
  static std::map<int, std::shared_ptr<Transfer>> r;
  return r;
}
std::shared_ptr<Transfer> Find(int id) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(id);
  return it == Registry().end() ? nullptr : it->second;
}

const char* Reason(long code) {
  switch (code) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

}  // namespace

// The page's side. Each function runs on the browser's main thread. A fetch is asked
// never to follow a redirect ("manual"): a redirected POST would carry the form, and the
// API key in it, to wherever the server points. The stall rule is curl's low-speed rule:
// a transfer that moves fewer than `bps` bytes in each of `seconds` seconds in a row is
// stopped.
// clang-format off
EM_JS(void, arstage_fetch_js_start, (int id, const char* url, const char* body, int bps, int seconds), {
  var all = globalThis.arstageFetches || (globalThis.arstageFetches = new Map());
  var ctrl = new AbortController();
  var s = { ctrl: ctrl, bytes: 0, last: 0, quiet: 0, stalled: false, aborted: false, ended: false, timer: 0 };
  all.set(id, s);
  var end = function(kind, text) {
    if (s.ended) return;
    s.ended = true;
    if (s.timer) clearInterval(s.timer);
    all.delete(id);
    var message = String(text || "");
    var size = lengthBytesUTF8(message) + 1;
    var p = _arstage_web_fetch_buffer(id, size);
    if (p) stringToUTF8(message, p, size);
    _arstage_web_fetch_end(id, kind, p ? 1 : 0);
  };
  s.end = end;
  if (seconds > 0) {
    s.timer = setInterval(function() {
      if (s.bytes - s.last < bps) s.quiet++; else s.quiet = 0;
      s.last = s.bytes;
      if (s.quiet >= seconds && !s.ended) { s.stalled = true; ctrl.abort(); }
    }, 1000);
  }
  var fail = function(e) {
    end(s.stalled ? 4 : s.aborted ? 5 : (s.headers ? 6 : 1), e && e.message ? e.message : String(e));
  };
  fetch(UTF8ToString(url), {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: UTF8ToString(body),
    redirect: "manual",
    cache: "no-store",
    credentials: "omit",
    signal: ctrl.signal
  }).then(function(res) {
    if (s.ended) return;
    if (res.type === "opaqueredirect" || (res.status >= 300 && res.status <= 399)) { end(2, ""); return; }
    s.headers = true;
    var encoding = res.headers.get("Content-Encoding");
    var length = res.headers.get("Content-Length");
    var announced = (!encoding || encoding === "identity") && length !== null && /^[0-9]+$/.test(length) ? Number(length) : -1;
    if (!_arstage_web_fetch_head(id, res.status, announced)) { s.aborted = true; ctrl.abort(); end(3, ""); return; }
    if (!res.body) { end(0, ""); return; }
    var reader = res.body.getReader();
    var pump = function() {
      return reader.read().then(function(r) {
        if (s.ended) return;
        if (r.done) { end(0, ""); return; }
        var chunk = r.value;
        s.bytes += chunk.length;
        var p = _arstage_web_fetch_buffer(id, chunk.length);
        if (p) new Uint8Array(wasmMemory.buffer, p, chunk.length).set(chunk);
        if (!p || !_arstage_web_fetch_data(id, chunk.length)) { s.aborted = true; ctrl.abort(); end(3, ""); return; }
        return pump();
      });
    };
    return pump();
  }).catch(fail);
});

EM_JS(void, arstage_fetch_js_abort, (int id), {
  var s = globalThis.arstageFetches && globalThis.arstageFetches.get(id);
  if (!s) return;
  s.aborted = true;
  s.ctrl.abort();
  /* A fetch that has not settled yet ends when its promise does; end it now, the same way. */
  s.end(5, "");
});

/* The browser's own reading of an address, as fetch() will read it: "scheme host" into
   out (the scheme without its colon, the host as the URL writes it), false when it is
   no absolute address. */
EM_JS(int, arstage_fetch_js_parse, (const char* text, char* out, int size), {
  try {
    var u = new URL(UTF8ToString(text));
    stringToUTF8(u.protocol.replace(/:$/, "") + " " + u.hostname, out, size);
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

namespace {

void StartOnBrowserThread(int id);
void AbortOnBrowserThread(int id);

// On the browser's thread: the completion of a transfer that ended, its file renamed into
// place; then it leaves the registry and `done` is set.
void Finish(const std::shared_ptr<Transfer>& keep, End end, const std::string& message) {
  Transfer& t = *keep;
  WebCompletion c;
  c.StatusCode = t.status;
  if (t.cancelled.load() || end == End::Aborted) {
    c.Cancelled = true;
    c.Status = WebExceptionStatus::RequestCanceled;
  } else if (t.tooLarge) {
    c.Status = WebExceptionStatus::MessageLengthLimitExceeded;
    c.Error = "the reply is larger than " + std::to_string(t.maxBytes) + " bytes" +
              (t.expectedBytes >= 0 && t.maxBytes == t.expectedBytes ? ", the size the file should have" : "");
  } else if (t.writeErrno) {
    c.Status = WebExceptionStatus::UnknownError;
    c.Error = "cannot write " + t.tempPath + ": " + std::strerror(t.writeErrno);
  } else if (end == End::Stalled) {
    c.Status = WebExceptionStatus::Timeout;
    c.Error = "the transfer stalled: below " + std::to_string(t.lowSpeedBytesPerSecond) + " bytes per second for " +
              std::to_string(t.lowSpeedSeconds) + " seconds";
  } else if (end == End::Redirect) {
    c.Status = WebExceptionStatus::ProtocolError;
    c.Error =
        "The remote server answered with a redirect, which is not followed (the browser does not show a page where "
        "it points).";
  } else if (end == End::Network) {
    // The browser tells a page no more than that: a name that does not resolve, a refused
    // connection and a certificate it does not trust look the same.
    c.Status = WebExceptionStatus::ConnectFailure;
    c.Error = "the browser could not reach the server (" + message + ")";
  } else if (end == End::BodyFailed || end == End::Stopped) {
    c.Status = WebExceptionStatus::ReceiveFailure;
    c.Error = "the reply broke off (" + message + ")";
  } else if (t.status < 200 || t.status > 299) {
    c.Status = WebExceptionStatus::ProtocolError;
    c.Error = "The remote server returned an error: (" + std::to_string(t.status) + ") " + Reason(t.status) + ".";
  }
  const bool whole = c.Status == WebExceptionStatus::Success && !c.Cancelled;
  if (t.toFile && t.fd >= 0 && whole) {
    // Whole, but not the file it should be: it never takes the cached file's place.
    http::CheckFinishedFile(t, c);
  }
  if (t.toFile && t.fd >= 0) {
    bool ok = c.Status == WebExceptionStatus::Success && !c.Cancelled;
    if (ok && ::fsync(t.fd) != 0) {
      ok = false;
      c.Status = WebExceptionStatus::UnknownError;
      c.Error = "cannot write " + t.path + ": " + std::strerror(errno);
    }
    if (!ok && !c.Cancelled) {
      // Keep the start of an error reply for its message.
      char buf[4096];
      const ssize_t n = ::pread(t.fd, buf, sizeof buf, 0);
      if (n > 0) c.Result.assign(buf, size_t(n));
    }
    const int fd = t.fd;
    t.fd = -1;
    if (::close(fd) != 0 && ok) {
      ok = false;
      c.Status = WebExceptionStatus::UnknownError;
      c.Error = "cannot write " + t.path + ": " + std::strerror(errno);
    }
    if (ok && ::rename(t.tempPath.c_str(), t.path.c_str()) == 0) {
      c.FilePath = t.path;
    } else {
      ::unlink(t.tempPath.c_str());
      if (c.Status == WebExceptionStatus::Success && !c.Cancelled) {
        c.Status = WebExceptionStatus::UnknownError;
        c.Error = "cannot write " + t.path + ": " + std::strerror(errno);
      }
    }
  } else if (!c.Cancelled) {
    c.Result = std::move(t.response);
  }
  if (c.Status == WebExceptionStatus::Timeout) Debug::LogWarning("HTTP " + t.url + ": " + c.Error);
  t.ReleaseResources();
  t.completion = std::move(c);
  {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(t.id);
  }
  t.done.store(true, std::memory_order_release);
  t.events->Signal();
}

void StartOnBrowserThread(int id) {
  auto t = Find(id);
  if (!t) return;
  if (t->cancelled.load()) {
    Finish(t, End::Aborted, "");
    return;
  }
  arstage_fetch_js_start(id, t->url.c_str(), t->body.c_str(), int(std::max(1L, t->lowSpeedBytesPerSecond)),
                         int(t->lowSpeedSeconds));
}

void AbortOnBrowserThread(int id) {
  auto t = Find(id);
  if (!t) return;  // finished already
  arstage_fetch_js_abort(id);
  // Aborted before its script began (it was queued behind this): ends here.
  if (Find(id)) Finish(t, End::Aborted, "");
}

// Runs fn(id) on the browser's thread: at once when this is that thread, else queued
// there; never waited for.
void OnBrowserThread(void (*fn)(int), int id) {
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VI, fn, id);
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

bool CheckAddress(const std::string& uri, const HttpSettings& settings, std::string& error) {
  char parsed[2048] = {};
  bool ok = uri.size() < 1500 && arstage_fetch_js_parse(uri.c_str(), parsed, int(sizeof parsed)) == 1;
  for (unsigned char ch : uri)
    if (ch <= 0x20 || ch == 0x7F) ok = false;  // the browser would quietly drop them
  if (!ok) {
    error = "malformed address: " + uri;
    return false;
  }
  const std::string both = parsed;
  const size_t space = both.find(' ');
  const std::string scheme = both.substr(0, space), host = space == std::string::npos ? "" : both.substr(space + 1);
  if (scheme == "https") return true;
  if (scheme == "http" && settings.AllowPlainHttpLoopback && IsLoopbackHost(host)) return true;
  error = "refused address (only https" +
          std::string(settings.AllowPlainHttpLoopback ? ", or http to a loopback host" : "") + "): " + uri;
  return false;
}

void RemoveTemporaryFile(const Transfer& t) {
  if (t.toFile) ::unlink(t.tempPath.c_str());
}

}  // namespace

// ---- called by the page's script, on the browser's thread ----

extern "C" {

// Room for the next piece of a reply (or a message), or null when the transfer is gone.
EMSCRIPTEN_KEEPALIVE char* arstage_web_fetch_buffer(int id, int size) {
  auto t = Find(id);
  if (!t || size < 0) return nullptr;
  t->chunk.resize(size_t(size) + 1);
  return t->chunk.data();
}

// The reply's status and announced length (-1: none); false stops the transfer.
EMSCRIPTEN_KEEPALIVE int arstage_web_fetch_head(int id, int status, double announced) {
  auto t = Find(id);
  if (!t || t->cancelled.load()) return 0;
  t->status = status;
  t->checkedHead = true;
  const int64_t length = announced >= 0 ? int64_t(announced) : -1;
  const bool success = status >= 200 && status <= 299;
  t->dlTotal.store(length > 0 ? length : -1, std::memory_order_relaxed);
  if (t->toFile && !success) {
    // A file's expected size caps a success reply only: an error reply keeps its own
    // body (up to the transport's cap) for its message.
    t->maxBytes = t->transportMaxBytes;
    if (t->md5) {
      EVP_MD_CTX_free(t->md5);
      t->md5 = nullptr;
    }
  }
  if (length > t->maxBytes && (success || !t->toFile)) {
    t->tooLarge = true;
    return 0;
  }
  // An announced length is reserved at once, with the parser's padding behind it.
  if (!t->toFile && length > 0) t->response.reserve(size_t(length) + kParserPadding);
  return 1;
}

// The piece of the reply now in the buffer; false stops the transfer.
EMSCRIPTEN_KEEPALIVE int arstage_web_fetch_data(int id, int size) {
  auto t = Find(id);
  if (!t || t->cancelled.load() || size < 0 || size_t(size) > t->chunk.size()) return 0;
  const char* data = t->chunk.data();
  const size_t n = size_t(size);
  if (t->toFile) {
    if (t->fileBytes + int64_t(n) > t->maxBytes) {
      t->tooLarge = true;
      return 0;
    }
    if (t->md5) EVP_DigestUpdate(t->md5, data, n);
    size_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(t->fd, data + written, n - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        t->writeErrno = errno;
        return 0;
      }
      written += size_t(w);
    }
    t->fileBytes += int64_t(n);
    t->dlNow.store(t->fileBytes, std::memory_order_relaxed);
  } else {
    if (int64_t(t->response.size() + n) > t->maxBytes) {
      t->tooLarge = true;
      return 0;
    }
    t->response.append(data, n);
    t->dlNow.store(int64_t(t->response.size()), std::memory_order_relaxed);
  }
  t->events->Signal();
  return 1;
}

// The transfer ended; the message (when hasMessage) is in the buffer.
EMSCRIPTEN_KEEPALIVE void arstage_web_fetch_end(int id, int kind, int hasMessage) {
  auto t = Find(id);
  if (!t) return;
  const std::string message = hasMessage && !t->chunk.empty() ? std::string(t->chunk.data()) : std::string();
  Finish(t, End(kind), message);
}

}  // extern "C"

// ---- the owner's side ----

void WebClientExtension::Transfer::ReleaseResources() {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
    ::unlink(tempPath.c_str());
  }
  if (md5) {
    EVP_MD_CTX_free(md5);
    md5 = nullptr;
  }
  std::vector<char>().swap(chunk);
}

void HttpTransport::Impl::Add(const std::shared_ptr<Transfer>& t) {
  t->outside = OutsideWork::Begin();
  transfers.push_back(t);
  {
    std::lock_guard lock(RegistryMutex());
    Registry()[t->id] = t;
  }
  OnBrowserThread(&StartOnBrowserThread, t->id);
}

void HttpTransport::Impl::Drop(const std::shared_ptr<Transfer>& t) { OnBrowserThread(&AbortOnBrowserThread, t->id); }

void HttpTransport::Impl::Forget(Transfer* t) {
  t->outside.Release();
  transfers.erase(std::remove_if(transfers.begin(), transfers.end(), [t](const auto& p) { return p.get() == t; }),
                  transfers.end());
}

HttpTransport::HttpTransport(HttpSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
}

HttpTransport::~HttpTransport() {
  for (auto& t : impl_->transfers) {
    t->owner = nullptr;
    t->transport = nullptr;
    t->outside.Release();
    if (!t->cancelled.exchange(true)) {
      RemoveTemporaryFile(*t);
      OnBrowserThread(&AbortOnBrowserThread, t->id);
    }
  }
  impl_->transfers.clear();
}

HttpTransport& HttpTransport::Default() {
  static HttpTransport transport;
  return transport;
}

void HttpTransport::SetSettings(HttpSettings settings) { impl_->settings = std::move(settings); }
const HttpSettings& HttpTransport::Settings() const { return impl_->settings; }
size_t HttpTransport::ActiveCount() const { return impl_->transfers.size(); }

void HttpTransport::Wait(int timeoutMs) {
  // The browser's thread never blocks: its own event loop is what moves the transfers.
  if (impl_->transfers.empty() || emscripten_is_main_browser_thread()) return;
  auto& ev = *impl_->events;
  std::unique_lock lock(ev.mutex);
  const uint64_t seen = ev.count;
  ev.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ev.count != seen; });
}

void HttpTransport::Poll() {
  if (impl_->transfers.empty()) return;
  // Handlers may start, cancel or destroy clients: walk a copy, and look at each
  // transfer's owner again after every call.
  auto snapshot = impl_->transfers;
  for (const auto& t : snapshot) {
    if (!t->owner) continue;
    const bool done = t->done.load(std::memory_order_acquire);
    const bool cancelled = t->cancelled.load();
    const int64_t ulNow = t->ulNow.load(), ulTotal = t->ulTotal.load();
    const int64_t dlNow = t->dlNow.load(), dlTotal = t->dlTotal.load();
    if (!cancelled && ulNow != t->deliveredUl) {
      t->deliveredUl = ulNow;
      auto handler = t->owner->UploadProgressChanged;
      if (handler) handler(WebProgress{ulNow, ulTotal, dlNow, dlTotal});
    }
    if (!t->owner) continue;
    if (!cancelled && dlNow != t->deliveredDl) {
      t->deliveredDl = dlNow;
      auto handler = t->owner->DownloadProgressChanged;
      if (handler) handler(WebProgress{ulNow, ulTotal, dlNow, dlTotal});
    }
    if (!t->owner || !done) continue;
    WebClientExtension* owner = t->owner;
    auto handler = owner->UploadValuesCompleted;
    t->owner = nullptr;
    owner->transfer_.reset();
    WebCompletion completion = std::move(t->completion);
    if (cancelled && !completion.Cancelled) {
      completion = WebCompletion();
      completion.Cancelled = true;
      completion.Status = WebExceptionStatus::RequestCanceled;
    }
    impl_->Forget(t.get());
    if (handler) handler(completion);
  }
}

// ---- the web client ----

WebClientExtension::WebClientExtension(HttpTransport& transport) : transport_(transport) {}

WebClientExtension::~WebClientExtension() { Dispose(); }

bool WebClientExtension::IsBusy() const { return transfer_ != nullptr; }

bool WebClientExtension::UploadValuesAsync(const std::string& uri, const WebForm& values, std::string* error) {
  return Start(uri, values, nullptr, error);
}

bool WebClientExtension::UploadValuesToFileAsync(const std::string& uri, const WebForm& values, const std::string& path,
                                                 std::string* error) {
  return Start(uri, values, &path, error);
}

bool WebClientExtension::Start(const std::string& uri, const WebForm& values, const std::string* path,
                               std::string* error) {
  std::string message;
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (disposed_) return fail("the web client was disposed");
  if (transfer_) return fail("the web client is already sending a request");
  const HttpSettings& settings = transport_.Settings();
  if (!CheckAddress(uri, settings, message)) return fail(message);

  static std::atomic<int> nextId{1};
  auto t = std::make_shared<Transfer>();
  t->id = nextId++;
  t->url = uri;
  t->body = values.Encode();
  t->events = transport_.impl().events;
  t->transport = &transport_.impl();
  t->owner = this;
  t->maxBytes = path ? settings.MaxDownloadBytes : settings.MaxResponseBytes;
  t->transportMaxBytes = t->maxBytes;
  t->ulTotal.store(int64_t(t->body.size()));
  if (path && Expected.Bytes >= 0) {
    t->expectedBytes = Expected.Bytes;
    t->maxBytes = std::min(t->maxBytes, Expected.Bytes);
  }
  if (path && !Expected.Md5.empty()) {
    t->expectedMd5 = Expected.Md5;
    for (char& c : t->expectedMd5) c = char(std::tolower(static_cast<unsigned char>(c)));
    t->md5 = EVP_MD_CTX_new();
    if (!t->md5 || EVP_DigestInit_ex(t->md5, EVP_md5(), nullptr) != 1) {
      t->ReleaseResources();
      return fail("cannot start the checksum of " + *path);
    }
  }
  if (path) {
    t->toFile = true;
    t->path = *path;
    t->tempPath = *path + ".part" + std::to_string(t->id);
    t->fd = ::open(t->tempPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t->fd < 0) {
      const std::string why = "cannot create " + t->tempPath + ": " + std::strerror(errno);
      t->ReleaseResources();
      return fail(why);
    }
  }
  if (settings.LowSpeedSeconds > 0) {
    t->lowSpeedBytesPerSecond = settings.LowSpeedBytesPerSecond;
    t->lowSpeedSeconds = settings.LowSpeedSeconds;
  }
  transfer_ = t;
  transport_.impl().Add(t);
  return true;
}

void WebClientExtension::CancelAsync() {
  if (!transfer_ || transfer_->cancelled.exchange(true)) return;
  RemoveTemporaryFile(*transfer_);
  if (transfer_->transport) transfer_->transport->Drop(transfer_);
}

void WebClientExtension::Dispose() {
  disposed_ = true;
  if (!transfer_) return;
  auto t = std::move(transfer_);
  t->owner = nullptr;
  const bool wasCancelled = t->cancelled.exchange(true);
  if (!wasCancelled) RemoveTemporaryFile(*t);
  if (t->transport) {
    t->transport->Forget(t.get());
    if (!wasCancelled) t->transport->Drop(t);
  }
}

}  // namespace arstage
