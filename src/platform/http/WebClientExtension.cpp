#include "engine/services/WebClientExtension.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/http/HttpInternal.h"

namespace arstage {
namespace {

using Transfer = WebClientExtension::Transfer;

// Bytes a reply kept in memory has room for behind its end: the JSON parser's padding
// (simdjson reads up to 64 bytes past a text).
constexpr size_t kParserPadding = 64;

// On the transport thread.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->cancelled.load(std::memory_order_relaxed)) return 0;
  if (t->toFile) {
    // A file's expected size caps a success reply only: an error reply keeps its own
    // body (up to the transport's cap) for its message.
    if (!t->checkedHead) {
      t->checkedHead = true;
      long status = 0;
      curl_off_t announced = -1;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (status < 200 || status > 299) {
        t->maxBytes = t->transportMaxBytes;
        if (t->md5) {
          EVP_MD_CTX_free(t->md5);
          t->md5 = nullptr;
        }
      } else if (announced > t->maxBytes) {
        t->tooLarge = true;
        return 0;
      }
    }
    // Straight into the temporary file: the reply is never held in memory.
    if (t->fileBytes + int64_t(n) > t->maxBytes) {
      t->tooLarge = true;
      return 0;
    }
    t->fileBytes += int64_t(n);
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
    return n;
  }
  if (int64_t(t->response.size() + n) > t->maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  if (!t->checkedHead) {
    // An announced length is reserved at once (with room for a JSON parser's padding
    // behind the end, so the reply is parsed where it lies): growing by doubling would
    // hold up to three times a large reply while it is copied over.
    t->checkedHead = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && announced <= t->maxBytes) t->response.reserve(size_t(announced) + kParserPadding);
  }
  t->response.append(data, n);
  return n;
}

// On the transport thread; the main thread reads the values at its next Poll.
int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  auto* t = static_cast<Transfer*>(user);
  // libcurl gives 0 for a total it does not know; -1 keeps that apart from a real size. The
  // counters are stored one by one, so a reader may see values from two different calls.
  t->dlTotal.store(dlTotal > 0 ? dlTotal : -1, std::memory_order_relaxed);
  t->ulTotal.store(ulTotal > 0 ? ulTotal : -1, std::memory_order_relaxed);
  t->dlNow.store(dlNow, std::memory_order_relaxed);
  t->ulNow.store(ulNow, std::memory_order_relaxed);
  // A cancelled transfer stops at once instead of at the next drop.
  return t->cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as a dotted IPv4 address.
  if (host.rfind("127.", 0) != 0) return false;
  // Digits and dots only: a name such as 127.0.0.1.example.com begins the same way but is resolved
  // through DNS.
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

// Checks the address; gives its scheme ("https", or "http" for the loopback mode).
bool CheckAddress(const std::string& uri, const HttpSettings& settings, std::string& scheme, std::string& error) {
  CURLU* url = curl_url();
  bool ok = curl_url_set(url, CURLUPART_URL, uri.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  std::string host;
  if (ok && curl_url_get(url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    curl_free(part);
  } else {
    ok = false;
  }
  if (ok && curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(url);
  if (!ok) {
    error = "malformed address: " + uri;
    return false;
  }
  if (scheme == "https") return true;
  // Plain http needs both the setting and a loopback host; either one alone ends in the refusal
  // below.
  if (scheme == "http" && settings.AllowPlainHttpLoopback && IsLoopbackHost(host)) return true;
  error = "refused address (only https" +
          std::string(settings.AllowPlainHttpLoopback ? ", or http to a loopback host" : "") + "): " + uri;
  return false;
}

}  // namespace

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
  std::string scheme;
  if (!CheckAddress(uri, settings, scheme, message)) return fail(message);

  auto t = std::make_shared<Transfer>();
  t->transport = &transport_.impl();
  t->owner = this;
  t->body = values.Encode();
  t->maxBytes = path ? settings.MaxDownloadBytes : settings.MaxResponseBytes;
  t->transportMaxBytes = t->maxBytes;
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
    static std::atomic<unsigned> counter{0};
    t->toFile = true;
    t->path = *path;
    t->tempPath = *path + ".part" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    t->fd = ::open(t->tempPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t->fd < 0) {
      const std::string why = "cannot create " + t->tempPath + ": " + std::strerror(errno);
      t->ReleaseResources();  // the checksum's context
      return fail(why);
    }
  }
  t->easy = curl_easy_init();
  if (!t->easy) {
    t->ReleaseResources();
    return fail("cannot create a transfer");
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, uri.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
  t->headers = curl_slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings.UserAgent.c_str());
  if (settings.ReceiveBufferBytes > 0) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, settings.ReceiveBufferBytes);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  if (settings.LowSpeedSeconds > 0) {
    t->lowSpeedBytesPerSecond = settings.LowSpeedBytesPerSecond;
    t->lowSpeedSeconds = settings.LowSpeedSeconds;
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, settings.LowSpeedBytesPerSecond));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings.LowSpeedSeconds);
  }
  if (settings.ConnectTimeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, settings.ConnectTimeoutSeconds);
  // Certificates are always checked; a configured CA only adds to the system's.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ExtraCaFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, settings.ExtraCaFile.c_str());
    struct stat st {};
    if (::stat("/etc/ssl/certs", &st) == 0 && S_ISDIR(st.st_mode))
      curl_easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  // The address's own scheme only, and no redirect is followed: the content server never
  // redirects, and a redirect elsewhere would carry the form (and its API key) to a host
  // the build settings do not name. A redirect ends as a protocol error naming where it
  // pointed.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  transfer_ = t;
  transport_.impl().Add(t);
  return true;
}

namespace {
// The temporary file goes at once, not when the transport thread gets to it: a
// cancelled download leaves nothing behind from the moment it is cancelled. The thread
// may still write into the open file; it then writes into no name and closes it.
void RemoveTemporaryFile(const Transfer& t) {
  if (t.toFile) ::unlink(t.tempPath.c_str());
}
}  // namespace

void WebClientExtension::CancelAsync() {
  // The exchange lets only the first cancel act. transfer_ stays set here, so a new request is
  // still refused.
  if (!transfer_ || transfer_->cancelled.exchange(true)) return;
  RemoveTemporaryFile(*transfer_);
  // The transport thread stops it and removes its file; the cancelled completion
  // follows at a later Poll.
  if (transfer_->transport) transfer_->transport->Drop(transfer_);
}

void WebClientExtension::Dispose() {
  disposed_ = true;
  if (!transfer_) return;
  // transfer_ is emptied first, so a repeated Dispose returns early; the local pointer keeps the
  // Transfer alive for the steps below.
  auto t = std::move(transfer_);
  t->owner = nullptr;
  const bool wasCancelled = t->cancelled.exchange(true);
  if (!wasCancelled) RemoveTemporaryFile(*t);
  if (t->transport) {
    t->transport->Forget(t.get());
    // After an earlier CancelAsync the file name is already removed and the drop requested, so
    // neither is repeated.
    if (!wasCancelled) t->transport->Drop(t);
  }
}

}  // namespace arstage
