/*
 * Runs HTTP transfers on one background thread with curl's multi interface and delivers their
 * results on the main thread. Add and Drop put transfers in queues under a mutex and wake the
 * thread; Run takes them over, drives curl and passes each ended transfer to Finish, which builds
 * the completion, puts a downloaded file in place and sets done. Poll, called on the main thread,
 * compares the progress counters with what was last delivered, then hands over completions. Wait
 * lets the main thread sleep until Run signals news, and the destructor joins the thread before it
 * frees what is left.
 */
#include "engine/services/HttpTransport.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/crypto/FileReplyCheck.h"
#include "platform/http/HttpInternal.h"

namespace arstage {

namespace {

using Transfer = WebClientExtension::Transfer;

// The phrases are fixed here, so the message does not depend on the server's own wording; a code
// not listed, such as 418, reads "(418) Error".
const char* Reason(long code) {
  switch (code) {
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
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

// Folds curl's many codes into the few statuses callers see. Certificate checks that fail are kept
// apart from other TLS failures, and a code not listed becomes UnknownError.
WebExceptionStatus Category(CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return WebExceptionStatus::NameResolutionFailure;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return WebExceptionStatus::ProxyNameResolutionFailure;
    case CURLE_COULDNT_CONNECT:
      return WebExceptionStatus::ConnectFailure;
    case CURLE_OPERATION_TIMEDOUT:
      return WebExceptionStatus::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return WebExceptionStatus::TrustFailure;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return WebExceptionStatus::SecureChannelFailure;
    case CURLE_SEND_ERROR:
    case CURLE_READ_ERROR:
      return WebExceptionStatus::SendFailure;
    case CURLE_RECV_ERROR:
      return WebExceptionStatus::ReceiveFailure;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return WebExceptionStatus::ConnectionClosed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return WebExceptionStatus::ServerProtocolViolation;
    case CURLE_FILESIZE_EXCEEDED:
      return WebExceptionStatus::MessageLengthLimitExceeded;
    case CURLE_WRITE_ERROR:
      // Curl reports a write error for a reply over the size cap as well as for a failed write;
      // tooLarge tells them apart.
      return t.tooLarge ? WebExceptionStatus::MessageLengthLimitExceeded : WebExceptionStatus::UnknownError;
    case CURLE_ABORTED_BY_CALLBACK:
      return WebExceptionStatus::RequestCanceled;
    default:
      return WebExceptionStatus::UnknownError;
  }
}

// Where a refused redirect pointed, for its message: scheme, host, port and path only (a
// query or user part is the other side's and may carry anything).
std::string RedirectTarget(const char* location) {
  CURLU* url = curl_url();
  std::string out = "an address that does not parse";
  if (curl_url_set(url, CURLUPART_URL, location, 0) == CURLUE_OK) {
    char* part = nullptr;
    // A part that is absent gives an empty string, so port 8080 is added as ":8080" and an address
    // without a port gets no colon.
    auto get = [&](CURLUPart which) {
      std::string text;
      if (curl_url_get(url, which, &part, 0) == CURLUE_OK && part) text = part;
      curl_free(part);
      part = nullptr;
      return text;
    };
    const std::string scheme = get(CURLUPART_SCHEME), host = get(CURLUPART_HOST), port = get(CURLUPART_PORT);
    out = scheme + "://" + host + (port.empty() ? "" : ":" + port) + get(CURLUPART_PATH);
  }
  curl_url_cleanup(url);
  return out;
}

// The folder entry of a renamed file reaches the disk only when the folder is synced.
// File systems that cannot sync a folder say so with EINVAL; that is not a failure.
bool SyncFolderOf(const std::string& path, std::string& error) {
  const size_t slash = path.find_last_of('/');
  // "a/b.zip" gives "a", "/b.zip" gives "/" and a bare "b.zip" gives ".".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  // A read-only file system (EROFS) is let through like EINVAL.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  // The message is built before the close, which could overwrite errno.
  if (!ok) error = "cannot sync the folder " + dir + ": " + std::strerror(errno);
  ::close(fd);
  return ok;
}

}  // namespace

// The easy handle leaves the multi handle before it is cleaned up, as curl requires, and the
// header list is freed after the handle that refers to it. An open fd means the temporary file was
// never claimed, so it is removed. Each field is reset once freed, which makes a second call do
// nothing.
void WebClientExtension::Transfer::ReleaseResources() {
  if (easy) {
    if (CURLM* m = transport ? transport->multi.load() : nullptr) curl_multi_remove_handle(m, easy);
    curl_easy_cleanup(easy);
    easy = nullptr;
  }
  if (headers) {
    curl_slist_free_all(headers);
    headers = nullptr;
  }
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
    ::unlink(tempPath.c_str());
  }
  if (md5) {
    EVP_MD_CTX_free(md5);
    md5 = nullptr;
  }
}

// Main thread: the transfer is listed in transfers for Poll and in toAdd for the transport thread,
// and both lists share ownership.
void HttpTransport::Impl::Add(const std::shared_ptr<Transfer>& t) {
  t->outside = OutsideWork::Begin();
  transfers.push_back(t);
  CURLM* m = nullptr;
  {
    std::lock_guard lock(mutex);
    toAdd.push_back(t);
    m = multi.load();
  }
  // Before the thread has its handle it has not looked at the queue yet either.
  if (m) curl_multi_wakeup(m);
}

// Returns without waiting for the transfer to stop; Run picks the request up on its next pass.
void HttpTransport::Impl::Drop(const std::shared_ptr<Transfer>& t) {
  CURLM* m = nullptr;
  {
    std::lock_guard lock(mutex);
    toDrop.push_back(t);
    m = multi.load();
  }
  if (m) curl_multi_wakeup(m);
}

// Erasing may drop the last reference, so the caller must hold its own while it still uses t, as
// Poll does with its snapshot.
void HttpTransport::Impl::Forget(Transfer* t) {
  t->outside.Release();
  transfers.erase(std::remove_if(transfers.begin(), transfers.end(), [t](const auto& p) { return p.get() == t; }),
                  transfers.end());
}

void HttpTransport::Impl::Signal() {
  {
    // The counter moves under the lock, so a Wait that has read the old value cannot miss the
    // change before it sleeps.
    std::lock_guard lock(eventMutex);
    ++events;
  }
  eventCv.notify_all();
}

// On the transport thread: the completion of a transfer that ended, with its file synced
// and renamed into place; then the handle and file are released and `done` is set.
void HttpTransport::Impl::Finish(Transfer& t, CURLcode result) {
  WebCompletion c;
  // Checked first because Run passes CURLE_OK for a cancelled transfer, which would otherwise read
  // as a success.
  if (t.cancelled.load()) {
    c.Cancelled = true;
    c.Status = WebExceptionStatus::RequestCanceled;
  } else {
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &c.StatusCode);
    if (result != CURLE_OK) {
      c.Status = Category(result, t);
      c.Error = std::string(curl_easy_strerror(result));
      // The specific causes replace curl's general text: the size cap, then a stall, then a failed
      // write. Only when none applies is curl's own detail appended.
      if (t.tooLarge)
        c.Error = "the reply is larger than " + std::to_string(t.maxBytes) + " bytes" +
                  (t.expectedBytes >= 0 && t.maxBytes == t.expectedBytes ? ", the size the file should have" : "");
      else if (result == CURLE_OPERATION_TIMEDOUT && t.lowSpeedSeconds > 0 && std::strstr(t.errorBuffer, "too slow"))
        c.Error = "the transfer stalled: below " + std::to_string(t.lowSpeedBytesPerSecond) + " bytes per second for " +
                  std::to_string(t.lowSpeedSeconds) + " seconds";
      else if (t.writeErrno)
        c.Error = "cannot write " + t.tempPath + ": " + std::strerror(t.writeErrno);
      else if (t.errorBuffer[0])
        c.Error += std::string(": ") + t.errorBuffer;
    } else if (c.StatusCode < 200 || c.StatusCode > 299) {
      c.Status = WebExceptionStatus::ProtocolError;
      c.Error =
          "The remote server returned an error: (" + std::to_string(c.StatusCode) + ") " + Reason(c.StatusCode) + ".";
      // The string belongs to the easy handle, so it must be used before ReleaseResources frees
      // that handle.
      char* location = nullptr;
      if (c.StatusCode >= 300 && c.StatusCode <= 399 &&
          curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        c.Error += " The redirect to " + RedirectTarget(location) + " is not followed.";
    }
  }
  if (t.toFile && t.fd >= 0 && c.Status == WebExceptionStatus::Success && !c.Cancelled) {
    // Whole, but not the file it should be: it never takes the cached file's place.
    http::CheckFinishedFile(t, c);
  }
  if (t.toFile && t.fd >= 0) {
    // Durable before it is visible: the data reaches the disk, then the new name does.
    bool ok = c.Status == WebExceptionStatus::Success && !c.Cancelled;
    if (ok && ::fsync(t.fd) != 0) {
      ok = false;
      c.Status = WebExceptionStatus::UnknownError;
      c.Error = "cannot write " + t.path + ": " + std::strerror(errno);
    }
    if (!ok && !c.Cancelled) {
      // Keep the start of an error reply for its message.
      char buf[4096];
      // Reads from offset 0 whatever the write position is, and at most 4096 bytes.
      const ssize_t n = ::pread(t.fd, buf, sizeof buf, 0);
      if (n > 0) c.Result.assign(buf, size_t(n));
    }
    const int fd = t.fd;
    // Finish takes the file over here: with fd at -1, ReleaseResources neither closes it again nor
    // unlinks the temporary name. The close is checked too, since a write error can surface only
    // then.
    t.fd = -1;
    if (::close(fd) != 0 && ok) {
      ok = false;
      c.Status = WebExceptionStatus::UnknownError;
      c.Error = "cannot write " + t.path + ": " + std::strerror(errno);
    }
    std::string folderError;
    // The rename replaces an older file in one step, so a reader finds the old or the new one and
    // never a half-written mix. After any earlier failure it is not tried and the temporary file
    // is removed.
    if (ok && ::rename(t.tempPath.c_str(), t.path.c_str()) == 0) {
      // FilePath is set only when the folder sync worked too; otherwise the renamed file stays but
      // the transfer is reported as failed.
      if (SyncFolderOf(t.path, folderError)) {
        c.FilePath = t.path;
      } else {
        c.Status = WebExceptionStatus::UnknownError;
        c.Error = folderError;
      }
    } else {
      ::unlink(t.tempPath.c_str());
      // A status still at Success means the rename itself failed, as the earlier failures have set
      // their own.
      if (c.Status == WebExceptionStatus::Success && !c.Cancelled) {
        c.Status = WebExceptionStatus::UnknownError;
        c.Error = "cannot write " + t.path + ": " + std::strerror(errno);
      }
    }
  } else if (!c.Cancelled) {
    // An error reply's body is kept as well, so the caller can read what the server said.
    c.Result = std::move(t.response);
  }
  t.ReleaseResources();
  t.completion = std::move(c);
  // Must come last: the release store pairs with the acquire load in Poll, so once the main thread
  // sees done, the completion is fully written and this thread no longer touches it.
  t.done.store(true, std::memory_order_release);
}

// The transport thread's loop: take the queued work, let curl move data, finish what ended,
// announce changes, then sleep in curl's poll.
void HttpTransport::Impl::Run() {
  pthread_setname_np(pthread_self(), "arstage-http");
  static std::once_flag once;
  // Curl's global set-up belongs to the process, while several transports may each start a thread.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURLM* const handle = curl_multi_init();
  {
    std::lock_guard lock(mutex);
    multi.store(handle);
  }
  while (true) {
    std::vector<std::shared_ptr<Transfer>> adds, drops;
    {
      std::lock_guard lock(mutex);
      // Leaves the active transfers as they are; the destructor releases them after the join.
      if (stopping) return;
      // Swapping keeps the lock short: curl and the file work in Finish run without it, so Add and
      // Drop do not wait for them.
      adds.swap(toAdd);
      drops.swap(toDrop);
    }
    bool signal = false;
    for (auto& t : adds) {
      if (t->cancelled.load()) {
        // Cancelled or disposed before it was started.
        Finish(*t, CURLE_OK);
        signal = true;
        continue;
      }
      curl_multi_add_handle(multi, t->easy);
      active.push_back(t);
    }
    // Adds go before drops, so a transfer queued in both during one pass is either finished above
    // as cancelled or already in active and found here.
    for (auto& t : drops) {
      auto it = std::find(active.begin(), active.end(), t);
      if (it == active.end()) continue;  // finished already, or dropped twice
      active.erase(it);
      Finish(*t, CURLE_OK);
      signal = true;
    }
    int running = 0;
    if (!active.empty()) curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      // The private pointer is raw; looking it up in active turns it into an owning reference and
      // skips a transfer that is no longer there.
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      auto it = std::find_if(active.begin(), active.end(), [t](const auto& p) { return p.get() == t; });
      if (it == active.end()) continue;
      // Holds the transfer through Finish, as erasing it from active may drop the last other
      // reference.
      std::shared_ptr<Transfer> keep = *it;
      active.erase(it);
      // The result is passed by value because msg is no longer valid once Finish removes the
      // handle.
      Finish(*keep, msg->data.result);
      signal = true;
    }
    for (const auto& t : active) {
      const int64_t ul = t->ulNow.load(std::memory_order_relaxed), dl = t->dlNow.load(std::memory_order_relaxed);
      // Signals only when a counter moved, so idle transfers do not wake Wait on every pass.
      if (ul != t->signalledUl || dl != t->signalledDl) {
        t->signalledUl = ul;
        t->signalledDl = dl;
        signal = true;
      }
    }
    if (signal) Signal();
    // Sleeps up to 200 ms, less on socket activity or a wakeup. A wakeup sent before this call is
    // remembered and makes it return at once, so a request queued during the pass is not delayed.
    curl_multi_poll(multi, nullptr, 0, 200, nullptr);
  }
}

HttpTransport::HttpTransport(HttpSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  // The thread uses the raw Impl pointer, which stays valid because the destructor joins the
  // thread before impl_ is freed.
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpTransport::~HttpTransport() {
  CURLM* m = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    m = impl_->multi.load();
  }
  if (m) curl_multi_wakeup(m);
  if (impl_->thread.joinable()) impl_->thread.join();
  // The thread is gone: what it held is released here.
  auto release = [](const std::shared_ptr<Transfer>& t) {
    // Release comes before transport is cleared, since it needs the transport to take the handle
    // off the multi. A transfer can be in more than one list; the repeated release finds nothing
    // left to free.
    t->ReleaseResources();
    t->transport = nullptr;
  };
  for (auto& t : impl_->active) release(t);
  for (auto& t : impl_->toAdd) release(t);
  for (auto& t : impl_->transfers) {
    // A client that outlives the transport is cut off here and gets no completion from Poll.
    t->owner = nullptr;
    t->outside.Release();
    release(t);
  }
  impl_->active.clear();
  impl_->toAdd.clear();
  impl_->toDrop.clear();
  impl_->transfers.clear();
  // Last, when the transfers' easy handles have been removed from it.
  if (CURLM* handle = impl_->multi.load()) curl_multi_cleanup(handle);
}

HttpTransport& HttpTransport::Default() {
  static HttpTransport transport;
  return transport;
}

void HttpTransport::SetSettings(HttpSettings settings) { impl_->settings = std::move(settings); }
const HttpSettings& HttpTransport::Settings() const { return impl_->settings; }
size_t HttpTransport::ActiveCount() const { return impl_->transfers.size(); }

void HttpTransport::Wait(int timeoutMs) {
  if (impl_->transfers.empty()) return;
  std::unique_lock lock(impl_->eventMutex);
  // Only what is signalled after this point ends the sleep early; otherwise it lasts timeoutMs.
  const uint64_t seen = impl_->events;
  impl_->eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return impl_->events != seen; });
}

void HttpTransport::Poll() {
  if (impl_->transfers.empty()) return;
  // Handlers may start, cancel or destroy clients: walk a copy, and look at each
  // transfer's owner again after every call.
  auto snapshot = impl_->transfers;
  for (const auto& t : snapshot) {
    if (!t->owner) continue;
    // Seen before the progress is read, so a finished transfer reports its last bytes first.
    const bool done = t->done.load(std::memory_order_acquire);
    const bool cancelled = t->cancelled.load();
    const int64_t ulNow = t->ulNow.load(), ulTotal = t->ulTotal.load();
    const int64_t dlNow = t->dlNow.load(), dlTotal = t->dlTotal.load();
    // The delivered counters start at -1, so the first Poll reports progress even at 0 bytes. A
    // cancelled transfer reports no more of it.
    if (!cancelled && ulNow != t->deliveredUl) {
      t->deliveredUl = ulNow;
      // Called through a copy, because the handler may destroy the client that stores it.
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
    // The client is detached before its handler runs, so the handler may start a new request on it
    // or destroy it. From here the snapshot keeps the transfer alive.
    t->owner = nullptr;
    owner->transfer_.reset();
    WebCompletion completion = std::move(t->completion);
    if (cancelled && !completion.Cancelled) {
      // Cancelled while it was finishing: what the caller asked for is what it hears.
      completion = WebCompletion();
      completion.Cancelled = true;
      completion.Status = WebExceptionStatus::RequestCanceled;
    }
    // Done before the handler, so ActiveCount no longer counts this transfer when the handler
    // asks.
    impl_->Forget(t.get());
    if (handler) handler(completion);
  }
}

}  // namespace arstage
