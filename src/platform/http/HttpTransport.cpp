#include "engine/services/HttpTransport.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <unistd.h>

#include "platform/http/HttpInternal.h"

namespace arstage {

namespace {

using Transfer = WebClientExtension::Transfer;

const char* Reason(long code) {
  switch (code) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Error";
  }
}

WebExceptionStatus Category(CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return WebExceptionStatus::NameResolutionFailure;
    case CURLE_COULDNT_RESOLVE_PROXY: return WebExceptionStatus::ProxyNameResolutionFailure;
    case CURLE_COULDNT_CONNECT: return WebExceptionStatus::ConnectFailure;
    case CURLE_OPERATION_TIMEDOUT: return WebExceptionStatus::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return WebExceptionStatus::TrustFailure;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return WebExceptionStatus::SecureChannelFailure;
    case CURLE_SEND_ERROR:
    case CURLE_READ_ERROR: return WebExceptionStatus::SendFailure;
    case CURLE_RECV_ERROR: return WebExceptionStatus::ReceiveFailure;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return WebExceptionStatus::ConnectionClosed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL: return WebExceptionStatus::ServerProtocolViolation;
    case CURLE_FILESIZE_EXCEEDED: return WebExceptionStatus::MessageLengthLimitExceeded;
    case CURLE_WRITE_ERROR:
      return t.tooLarge ? WebExceptionStatus::MessageLengthLimitExceeded : WebExceptionStatus::UnknownError;
    case CURLE_ABORTED_BY_CALLBACK: return WebExceptionStatus::RequestCanceled;
    default: return WebExceptionStatus::UnknownError;
  }
}

// Builds the completion of a finished or cancelled transfer and releases it.
WebCompletion Complete(Transfer& t) {
  WebCompletion c;
  if (t.cancelled) {
    c.Cancelled = true;
    c.Status = WebExceptionStatus::RequestCanceled;
    HttpTransport::Impl::Release(t);
    return c;
  }
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &c.StatusCode);
  if (t.result != CURLE_OK) {
    c.Status = Category(t.result, t);
    c.Error = std::string(curl_easy_strerror(t.result));
    if (t.tooLarge) c.Error = "the reply is larger than " + std::to_string(t.maxBytes) + " bytes";
    else if (t.writeFailed) c.Error = "cannot write " + t.tempPath;
    else if (t.errorBuffer[0]) c.Error += std::string(": ") + t.errorBuffer;
  } else if (c.StatusCode < 200 || c.StatusCode > 299) {
    c.Status = WebExceptionStatus::ProtocolError;
    c.Error = "The remote server returned an error: (" + std::to_string(c.StatusCode) + ") " + Reason(c.StatusCode) + ".";
  }
  if (t.toFile && t.file) {
    bool ok = c.Status == WebExceptionStatus::Success;
    if (ok) ok = std::fflush(t.file) == 0 && fsync(fileno(t.file)) == 0;
    if (!ok) {
      // Keep the start of an error reply for its message.
      std::rewind(t.file);
      char buf[4096];
      size_t n = std::fread(buf, 1, sizeof buf, t.file);
      c.Result.assign(buf, n);
    }
    ok = (std::fclose(t.file) == 0) && ok;
    t.file = nullptr;
    if (ok && std::rename(t.tempPath.c_str(), t.path.c_str()) == 0) {
      c.FilePath = t.path;
    } else {
      std::remove(t.tempPath.c_str());
      if (c.Status == WebExceptionStatus::Success) {
        c.Status = WebExceptionStatus::UnknownError;
        c.Error = "cannot write " + t.path;
      }
    }
  } else {
    c.Result = std::move(t.response);
  }
  HttpTransport::Impl::Release(t);
  return c;
}

}  // namespace

void HttpTransport::Impl::Add(const std::shared_ptr<Transfer>& t) {
  transfers.push_back(t);
  curl_multi_add_handle(multi, t->easy);
}

void HttpTransport::Impl::Release(Transfer& t) {
  if (t.easy) {
    if (t.transport && t.transport->multi) curl_multi_remove_handle(t.transport->multi, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  if (t.headers) {
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
  }
  if (t.file) {
    std::fclose(t.file);
    t.file = nullptr;
    std::remove(t.tempPath.c_str());
  }
}

void HttpTransport::Impl::Forget(Transfer* t) {
  transfers.erase(std::remove_if(transfers.begin(), transfers.end(), [t](const auto& p) { return p.get() == t; }),
                  transfers.end());
}

HttpTransport::HttpTransport(HttpSettings settings) : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->multi = curl_multi_init();
  impl_->settings = std::move(settings);
}

HttpTransport::~HttpTransport() {
  for (auto& t : impl_->transfers) {
    t->owner = nullptr;
    Impl::Release(*t);
    t->transport = nullptr;
  }
  impl_->transfers.clear();
  curl_multi_cleanup(impl_->multi);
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
  curl_multi_poll(impl_->multi, nullptr, 0, timeoutMs, nullptr);
}

void HttpTransport::Poll() {
  if (impl_->transfers.empty()) return;
  int running = 0;
  curl_multi_perform(impl_->multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    if (t) {
      t->finished = true;
      t->result = msg->data.result;
    }
  }
  // Handlers may start, cancel or destroy clients: walk a copy, and look at each
  // transfer's owner again after every call.
  auto snapshot = impl_->transfers;
  for (const auto& t : snapshot) {
    if (!t->owner) continue;
    if (!t->cancelled && t->ulNow != t->deliveredUl) {
      t->deliveredUl = t->ulNow;
      auto handler = t->owner->UploadProgressChanged;
      if (handler) handler(WebProgress{t->ulNow, t->ulTotal, t->dlNow, t->dlTotal});
    }
    if (!t->owner) continue;
    if (!t->cancelled && t->dlNow != t->deliveredDl) {
      t->deliveredDl = t->dlNow;
      auto handler = t->owner->DownloadProgressChanged;
      if (handler) handler(WebProgress{t->ulNow, t->ulTotal, t->dlNow, t->dlTotal});
    }
    if (!t->owner || !(t->finished || t->cancelled)) continue;
    WebClientExtension* owner = t->owner;
    auto handler = owner->UploadValuesCompleted;
    t->owner = nullptr;
    owner->transfer_.reset();
    WebCompletion completion = Complete(*t);
    impl_->Forget(t.get());
    if (handler) handler(completion);
  }
}

}  // namespace arstage
