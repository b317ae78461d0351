#include "server/client/Request.h"

#include <stdexcept>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Guard.h"
#include "engine/Services.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "server/ServerJson.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"

namespace arstage {

namespace {
// Replies can be megabytes; the log keeps their start.
constexpr size_t kLoggedReplyChars = 64 * 1024;

std::set<std::shared_ptr<WebClientExtension>>& Orphans() {
  // Clients started while no Request component exists (tests of the transport alone).
  static std::set<std::shared_ptr<WebClientExtension>> s;
  return s;
}

WebForm CommonFields() {
  WebForm form;
  form.Add("api_key", BuildSettings::Current().apiKey);
  form.Add("platform", "android");
  return form;
}
}  // namespace

HttpTransport& Request::Transport() {
  static int applied = -1;
  HttpTransport& t = HttpTransport::Default();
  const BuildSettings& settings = BuildSettings::Current();
  if (applied != BuildSettings::Generation()) {
    applied = BuildSettings::Generation();
    HttpSettings s = t.Settings();
    s.ExtraCaFile = settings.extraCaFile;
    s.AllowPlainHttpLoopback = settings.plainHttpLoopback;
    t.SetSettings(s);
  }
  return t;
}

Request* Request::Self() {
  if (Instance) Instance->EnsureStarted();
  return Instance;
}

void Request::Awake() {
  Instance = this;
  DontDestroyOnLoad(gameObject());
}

void Request::Start() { EnsureStarted(); }

void Request::EnsureStarted() {
  if (started_) return;
  started_ = true;
  InfoDatas_.clear();
  Previews_.clear();
  ThreadList_ = std::make_shared<ThreadQueue>();
  Downloading_ = DownloadingData();
  InitClientIdList();
  InitAPI();
  InitUpdateDate();
}

void Request::Update() {
  Transport().Poll();
  ReapWorkers(false);
  // One cache decision per frame, made while holding the queue's lock (a worker that
  // finishes meanwhile waits).
  std::shared_ptr<ThreadQueue> queue = ThreadList_;
  std::lock_guard lock(queue->mutex);
  if (queue->requests.empty()) return;
  RequestDataPtr data = queue->requests.front();
  queue->requests.pop_front();
  Guarded("Request.CheckExist", [&] { CheckExist(data); });
}

void Request::OnDestroy() {
  for (auto& c : running_) c->Dispose();
  running_.clear();
  for (auto& [key, data] : Downloading_.m_LoadingList)
    if (data->Client) data->Client->Dispose();
  ReapWorkers(true);
}

void Request::Keep(std::shared_ptr<WebClientExtension> client) {
  if (Instance)
    Instance->running_.insert(std::move(client));
  else
    Orphans().insert(std::move(client));
}

void Request::Release(WebClientExtension* client) {
  auto drop = [client](std::set<std::shared_ptr<WebClientExtension>>& set) {
    for (auto it = set.begin(); it != set.end(); ++it)
      if (it->get() == client) {
        // Freed after the callback that released it has returned.
        auto keep = *it;
        set.erase(it);
        if (Engine* e = Engine::Current()) e->Post([keep] {});
        return true;
      }
    return false;
  };
  if (!(Instance && drop(Instance->running_))) drop(Orphans());
}

void Request::SendRequest(const std::string& uri, ResponseCallback response, ErrorCallback error,
                          const std::optional<std::string>& strDate) {
  std::shared_ptr<WebClientExtension> client;
  try {
    client = std::make_shared<WebClientExtension>(Transport());
  } catch (const std::exception& e) {
    if (error) error(WebExceptionStatus::SendFailure, e.what());
    return;
  }
  WebForm form = CommonFields();
  Debug::Log("request date: " + strDate.value_or(""));
  if (strDate) form.Add("cms_last_update", *strDate);
  WebClientExtension* raw = client.get();
  client->UploadValuesCompleted = [raw, uri, response, error](const WebCompletion& c) {
    bool failed = false;
    std::string message;
    try {
      if (c.Cancelled) throw std::runtime_error("The request was canceled");
      if (!c.Succeeded()) throw std::runtime_error(c.Error.empty() ? "The request failed" : c.Error);
      Debug::Log(uri);
      Debug::Log(c.Result.size() > kLoggedReplyChars
                     ? c.Result.substr(0, kLoggedReplyChars) + "... (" + std::to_string(c.Result.size()) + " bytes)"
                     : c.Result);
      if (response) response(c.Result);
    } catch (const std::exception& e) {
      failed = true;
      message = e.what();
    }
    if (failed) {
      Debug::LogWarning("Request failed: " + uri + ": " + message);
      if (error) {
        try {
          error(WebExceptionStatus::SendFailure, message);
        } catch (const std::exception& e) {
          Debug::LogError(std::string("Error callback failed: ") + e.what());
        }
      }
    }
    Release(raw);
  };
  std::string startError;
  if (!client->UploadValuesAsync(uri, form, &startError)) {
    if (error) error(WebExceptionStatus::SendFailure, startError);
    return;
  }
  Keep(std::move(client));
}

std::vector<int> Request::GetVersionNumber(const std::optional<std::string>& versionStr) {
  if (!versionStr) throw std::invalid_argument("no version text");
  std::vector<int> out;
  size_t start = 0;
  while (true) {
    size_t dot = versionStr->find('.', start);
    std::string piece = versionStr->substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(piece, &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    if (piece.empty() || used != piece.size()) throw std::invalid_argument("not a version number: " + *versionStr);
    out.push_back(value);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

void Request::GetVersion(std::function<void(const std::vector<int>&)> response, ErrorCallback error) {
  SendRequest(
      APIString::GET_VERSION(),
      [response](const std::string& text) {
        auto version = ServerJson::Decode<Version>(text);
        if (!version) throw std::runtime_error("version reply: " + version.error);
        if (!version.value) throw std::runtime_error("version reply is null");
        auto numbers = GetVersionNumber(version.value->VersionAndroid);
        if (response) response(numbers);
      },
      error, std::nullopt);
}

void Request::Get_AlertLoadingMarker(const std::string& error) {
  auto client = std::make_shared<WebClientExtension>(Transport());
  WebForm form = CommonFields();
  form.Add("alert_point", error);
  WebClientExtension* raw = client.get();
  client->UploadValuesCompleted = [raw, error](const WebCompletion&) {
    Debug::Log("ERRORLOADINGMARKER  " + error);
    Release(raw);
  };
  if (client->UploadValuesAsync(APIString::GET_ALERT_LOADINGMARKER(), form)) Keep(std::move(client));
}

bool Request::IsInternetReachable() { return Engine::Current()->services().reachability->Reachability() != 0; }

}  // namespace arstage
