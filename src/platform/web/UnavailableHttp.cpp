// HTTP in the browser until the fetch transport is in: every request fails at the next
// Poll with a connection failure, as a request to an unreachable server does, so the
// screens show their offline paths and nothing waits for ever.
#include <algorithm>
#include <vector>

#include "engine/Debug.h"
#include "engine/services/WebClientExtension.h"

namespace arstage {

namespace {
constexpr const char* kNoHttp = "HTTP is not available in this browser build yet";
}  // namespace

struct WebClientExtension::Transfer {
  // Null once the client is disposed, so a Poll already walking its list skips this transfer.
  WebClientExtension* owner = nullptr;
  bool cancelled = false;
};

struct HttpTransport::Impl {
  HttpSettings settings;
  std::vector<std::shared_ptr<WebClientExtension::Transfer>> pending;
};

HttpTransport::HttpTransport(HttpSettings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
}
HttpTransport::~HttpTransport() = default;

HttpTransport& HttpTransport::Default() {
  static HttpTransport transport;
  return transport;
}

void HttpTransport::SetSettings(HttpSettings settings) { impl_->settings = std::move(settings); }
const HttpSettings& HttpTransport::Settings() const { return impl_->settings; }
size_t HttpTransport::ActiveCount() const { return impl_->pending.size(); }
// Returns at once: there is no network activity to wait for, and results come from Poll alone.
void HttpTransport::Wait(int) {}

void HttpTransport::Poll() {
  // The list is taken out first because a callback may start or dispose requests, which changes
  // pending. A request started there waits for the next Poll. With two transfers due, ActiveCount
  // is already 0 in the first callback.
  auto due = std::move(impl_->pending);
  impl_->pending.clear();
  for (auto& t : due) {
    WebClientExtension* owner = t->owner;
    if (!owner || owner->transfer_ != t) continue;
    // Released before the callback, so IsBusy is false there and the same client can send again.
    owner->transfer_.reset();
    WebCompletion done;
    done.Cancelled = t->cancelled;
    done.Status = t->cancelled ? WebExceptionStatus::RequestCanceled : WebExceptionStatus::ConnectFailure;
    if (!t->cancelled) done.Error = kNoHttp;
    if (owner->UploadValuesCompleted) owner->UploadValuesCompleted(done);
  }
}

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

// True means accepted: UploadValuesCompleted follows at the next Poll unless the client is
// disposed first. The form and the path are ignored, so no file is written.
bool WebClientExtension::Start(const std::string& uri, const WebForm&, const std::string*, std::string* error) {
  if (disposed_ || transfer_) {
    if (error) *error = disposed_ ? "the web client was disposed" : "the web client is already sending a request";
    return false;
  }
  Debug::LogWarning("HTTP: " + uri + ": " + kNoHttp);
  transfer_ = std::make_shared<Transfer>();
  transfer_->owner = this;
  transport_.impl().pending.push_back(transfer_);
  return true;
}

void WebClientExtension::CancelAsync() {
  // Only marks the transfer: the client stays busy until Poll reports RequestCanceled, without an
  // error text.
  if (transfer_) transfer_->cancelled = true;
}

void WebClientExtension::Dispose() {
  disposed_ = true;
  if (!transfer_) return;
  // Moving it out leaves the client idle, and no completion is reported. Clearing owner covers a
  // call from inside Poll, where pending no longer holds the transfer and the erase finds nothing.
  auto t = std::move(transfer_);
  t->owner = nullptr;
  auto& pending = transport_.impl().pending;
  pending.erase(std::remove(pending.begin(), pending.end(), t), pending.end());
}

}  // namespace arstage
