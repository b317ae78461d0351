/*
 * Posts form fields to the content server and turns each completion into either a handled reply or
 * one error callback. Send adds the common fields and goes through Post, and GetVersion goes
 * through Send with a handler that decodes the reply. Post starts a client and puts it in the
 * running_ set, and the client's completion runs the handler, reports a failure and releases the
 * client. The monitor report builds its own client but shares that set. Completions hold a plain
 * pointer to the transport, so it must outlive its clients or dispose them first.
 */
#include "server/client/RequestTransport.h"

#include <exception>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"
#include "server/ServerRecords.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/ReplyDecode.h"

namespace arstage {

namespace {

// What went wrong with a transfer, in the kinds of Result.h.
Error TransferError(const WebCompletion& c) {
  // Checked before the status, so a cancelled transfer is reported as Cancelled whatever status
  // came with it.
  if (c.Cancelled) return Error(Error::Kind::Cancelled, "The request was canceled");
  const std::string text = c.Error.empty() ? std::string("The request failed") : c.Error;
  switch (c.Status) {
    case WebExceptionStatus::ProtocolError:
      return Error(Error::Kind::Status, text);
    case WebExceptionStatus::Timeout:
      return Error(Error::Kind::Timeout, text);
    case WebExceptionStatus::MessageLengthLimitExceeded:
      return Error(Error::Kind::Limit, text);
    default:
      return TransportError(text);
  }
}

// A handler that throws (a library at the edge, a caller's callback) fails like one
// that returns an error.
Status RunHandler(const RequestTransport::ReplyHandler& handler, const std::string& text) {
  // A query without a handler succeeds as soon as its transfer does; the reply text is dropped.
  if (!handler) return {};
  try {
    return handler(text);
  } catch (const std::exception& e) {
    return Error(Error::Kind::Internal, e.what());
  } catch (...) {
    return Error(Error::Kind::Internal, "the reply handler failed");
  }
}

}  // namespace

// A null callback is allowed. An exception from the callback ends in the log, so Post's completion
// still reaches its Release.
void SafeError(const ErrorCallback& error, WebExceptionStatus status, const std::string& message) {
  if (!error) return;
  try {
    error(status, message);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Error callback failed: ") + e.what());
  } catch (...) {
    Debug::LogError("Error callback failed");
  }
}

// Running completions captured this transport's address, so they are stopped before it goes away.
RequestTransport::~RequestTransport() { DisposeAll(); }

RequestTransport& RequestTransport::Detached() {
  static RequestTransport detached;
  return detached;
}

HttpTransport& RequestTransport::Http() {
  static int applied = -1;
  HttpTransport& t = HttpTransport::Default();
  const BuildSettings& settings = BuildSettings::Current();
  // Settings are copied only when the generation number differs from the last one applied, so
  // changed build settings take effect at the next call. Starting from the transport's current
  // settings keeps the fields not set here.
  if (applied != BuildSettings::Generation()) {
    applied = BuildSettings::Generation();
    HttpSettings s = t.Settings();
    s.ExtraCaFile = settings.extraCaFile;
    s.AllowPlainHttpLoopback = settings.plainHttpLoopback;
    s.MaxResponseBytes = settings.limits.maxReplyBytes;
    s.MaxDownloadBytes = settings.limits.maxDownloadBytes;
    s.LowSpeedBytesPerSecond = long(settings.limits.minBytesPerSecond);
    s.LowSpeedSeconds = long(settings.limits.stallSeconds);
    t.SetSettings(s);
  }
  return t;
}

WebForm RequestTransport::CommonFields() {
  WebForm form;
  form.Add("api_key", BuildSettings::Current().apiKey);
  form.Add("platform", "android");
  return form;
}

void RequestTransport::Keep(std::shared_ptr<WebClientExtension> client) { running_.insert(std::move(client)); }

bool RequestTransport::Release(WebClientExtension* client) {
  for (auto it = running_.begin(); it != running_.end(); ++it)
    if (it->get() == client) {
      // Freed after the callback that released it has returned.
      auto keep = *it;
      running_.erase(it);
      // The posted task does nothing; its capture holds the last reference until the engine drops
      // the task.
      if (Engine* e = Engine::Current()) e->Post([keep] {});
      return true;
    }
  return false;
}

// The set is emptied before any Dispose runs, so a Release made meanwhile finds nothing and cannot
// disturb the loop.
void RequestTransport::DisposeAll() {
  auto running = std::move(running_);
  running_.clear();
  for (auto& c : running) c->Dispose();
}

bool RequestTransport::Post(const std::string& uri, const WebForm& form, ReplyHandler handler, ErrorCallback error,
                            Options options) {
  // Shared by the start failures and the completion, which holds its own copy. The error's kind
  // goes to the warning line only; the caller gets the message.
  auto fail = [uri, error, options](const Error& e) {
    if (options.errorPrefix)
      Debug::LogError(*options.errorPrefix + e.message());
    else
      Debug::LogWarning(std::string("Request failed (") + ToString(e.kind()) + "): " + uri + ": " + e.message());
    SafeError(error, WebExceptionStatus::SendFailure, e.message());
  };
  std::shared_ptr<WebClientExtension> client;
  try {
    client = std::make_shared<WebClientExtension>(Http());
  } catch (const std::exception& e) {
    fail(TransportError(e.what()));
    return false;
  }
  WebClientExtension* raw = client.get();
  // The completion is stored in the client itself, so it captures a raw pointer; a shared one
  // would make the client own itself and never be freed.
  client->UploadValuesCompleted = [this, raw, uri, handler = std::move(handler), fail,
                                   options](const WebCompletion& c) {
    Status outcome;
    if (!c.Succeeded()) {
      outcome = TransferError(c);
    } else {
      if (options.logReply) {
        Debug::Log(uri);
        // Whole up to a megabyte; past it, its start and its size: the log keeps its
        // lines, and a list reply can be tens of megabytes.
        constexpr size_t kLoggedReplyBytes = 1024 * 1024;
        if (c.Result.size() <= kLoggedReplyBytes)
          Debug::Log(c.Result);
        else
          Debug::Log(c.Result.substr(0, kLoggedReplyBytes) + "... (" + std::to_string(c.Result.size()) +
                     " bytes in all)");
      }
      outcome = RunHandler(handler, c.Result);
    }
    if (!outcome) fail(outcome.error());
    // Comes last, so the client stays in the set while the handler and the error callback run.
    Release(raw);
  };
  std::string startError;
  if (!client->UploadValuesAsync(uri, form, &startError)) {
    fail(TransportError(startError));
    return false;
  }
  Keep(std::move(client));
  return true;
}

void RequestTransport::Send(const std::string& uri, ReplyHandler handler, ErrorCallback error,
                            const std::optional<std::string>& strDate) {
  WebForm form = CommonFields();
  Debug::Log("request date: " + strDate.value_or(""));
  // An empty date is still sent as a field; only a missing one leaves it out.
  if (strDate) form.Add("cms_last_update", *strDate);
  Post(uri, form, std::move(handler), std::move(error));
}

Result<std::vector<int>> RequestTransport::ParseVersionNumber(const std::optional<std::string>& versionStr) {
  if (!versionStr) return DecodeError("no version text");
  std::vector<int> out;
  size_t start = 0;
  while (true) {
    const size_t dot = versionStr->find('.', start);
    const std::string piece = versionStr->substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    size_t used = 0;
    int value = 0;
    try {
      // For "2.10.3" the pieces are "2", "10" and "3". A number too large for int throws and is
      // refused like text.
      value = std::stoi(piece, &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    // Comparing lengths refuses "10a", where only 2 of 3 characters were read. The empty test
    // catches "2." or "2..3", where used and size are both 0.
    if (piece.empty() || used != piece.size()) return DecodeError("not a version number: " + *versionStr);
    out.push_back(value);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

void RequestTransport::GetVersion(std::function<void(const std::vector<int>&)> response, ErrorCallback error) {
  // An unreadable reply, a null record or a bad version text each return an error, which Post
  // passes to the error callback. An exception thrown by response ends there too.
  Send(
      APIString::GET_VERSION(),
      [response](const std::string& text) -> Status {
        auto version = DecodeReply<Version>(text, "version reply");
        if (!version) return std::move(version).take_error();
        if (!*version) return DecodeError("version reply is null");
        auto numbers = ParseVersionNumber((*version)->VersionAndroid);
        if (!numbers) return std::move(numbers).take_error();
        if (response) response(*numbers);
        return {};
      },
      std::move(error), std::nullopt);
}

void RequestTransport::AlertLoadingMarker(const std::string& error) {
  auto client = std::make_shared<WebClientExtension>(Http());
  WebForm form = CommonFields();
  form.Add("alert_point", error);
  WebClientExtension* raw = client.get();
  // The outcome is ignored: the same line is logged whether the report arrived or not.
  client->UploadValuesCompleted = [this, raw, error](const WebCompletion&) {
    Debug::Log("ERRORLOADINGMARKER  " + error);
    Release(raw);
  };
  // A report that cannot even start is dropped silently.
  if (client->UploadValuesAsync(APIString::GET_ALERT_LOADINGMARKER(), form)) Keep(std::move(client));
}

}  // namespace arstage
