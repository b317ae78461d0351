/*
 * Static entry points to the objects one scene component owns: its transport, the content lists,
 * the cache and the file requests. Self finds the component through Instance and builds those
 * helpers on first use; most calls then simply forward to them. Update drives the work on each
 * frame by polling the shared HTTP transport and then settling one finished cache check. Without a
 * component, queries report an error, lookups answer empty, calls through Required throw, and
 * plain transport calls use a detached transport.
 */
#include "server/client/Request.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefExtension.h"
#include "engine/PlayerPrefSetting.h"
#include "engine/Services.h"
#include "engine/services/HttpTransport.h"
#include "server/client/CacheLayout.h"
#include "server/client/ContentCache.h"

namespace arstage {

Request::Request() = default;
Request::~Request() = default;

// Starting here as well as in Start lets a static call made between Awake and Start find the
// helpers already built. The result is null while no Instance is set.
Request* Request::Self() {
  if (Instance) Instance->EnsureStarted();
  return Instance;
}

// For the calls that have no empty answer to give: a missing component becomes a std::logic_error.
Request& Request::Required() {
  Request* self = Self();
  if (!self) throw std::logic_error("there is no Request component");
  return *self;
}

void Request::Awake() {
  Instance = this;
  DontDestroyOnLoad(gameObject());
}

void Request::Start() { EnsureStarted(); }

// The flag is set before the helpers are built, so a nested call through Self returns at once and
// does not build them twice. files_ keeps references to the other two helpers, so it has to be
// created after them.
void Request::EnsureStarted() {
  if (started_) return;
  started_ = true;
  lists_ = std::make_unique<ContentLists>(transport_);
  cache_ = std::make_unique<ContentCache>(*this, transport_);
  files_ = std::make_unique<FileRequests>(*cache_, *lists_);
  lists_->InitClientIdList();
  lists_->InitAPI();
  lists_->InitUpdateDate();
}

// Polling does not depend on the helpers, so it also runs while cache_ is still null.
void Request::Update() {
  Transport().Poll();
  if (cache_) cache_->DrainOne();
}

// cache_ is null if the component is destroyed before it was ever started.
void Request::OnDestroy() {
  transport_.DisposeAll();
  if (cache_) cache_->DisposeAll();
}

// ---------- transport ----------

HttpTransport& Request::Transport() { return RequestTransport::Http(); }

void Request::Keep(std::shared_ptr<WebClientExtension> client) {
  (Instance ? Instance->transport_ : RequestTransport::Detached()).Keep(std::move(client));
}

// A client may have been kept by the detached transport before the component appeared. If the
// component's transport does not hold it, the detached one is asked.
void Request::Release(WebClientExtension* client) {
  if (!(Instance && Instance->transport_.Release(client))) RequestTransport::Detached().Release(client);
}

void Request::SendRequest(const std::string& uri, ResponseCallback response, ErrorCallback error,
                          const std::optional<std::string>& strDate) {
  RequestTransport& transport = Instance ? Instance->transport_ : RequestTransport::Detached();
  // The wrapper returns success whatever the callback does with the text, so a caller of this
  // overload cannot fail the request by its return value. An empty callback is accepted and the
  // reply dropped.
  transport.Send(
      uri,
      [response = std::move(response)](const std::string& text) -> Status {
        if (response) response(text);
        return {};
      },
      std::move(error), strDate);
}

void Request::GetVersion(std::function<void(const std::vector<int>&)> response, ErrorCallback error) {
  (Instance ? Instance->transport_ : RequestTransport::Detached()).GetVersion(std::move(response), std::move(error));
}

// Turns the parser's error result into std::invalid_argument, so callers have to be ready for an
// exception on a malformed version.
std::vector<int> Request::GetVersionNumber(const std::optional<std::string>& versionStr) {
  auto numbers = RequestTransport::ParseVersionNumber(versionStr);
  if (!numbers) throw std::invalid_argument(numbers.error().message());
  return std::move(numbers).value();
}

void Request::Get_AlertLoadingMarker(const std::string& error) {
  (Instance ? Instance->transport_ : RequestTransport::Detached()).AlertLoadingMarker(error);
}

// Reachability 0 means no network. The engine has to exist already, as the current one is used
// without a test.
bool Request::IsInternetReachable() { return Engine::Current()->services().reachability->Reachability() != 0; }

// ---------- queries ----------

void Request::InitAPI() { Required().lists_->InitAPI(); }
// If the component had not started yet, Required runs all the initialisers through EnsureStarted
// and this call then repeats its own.
void Request::InitUpdateDate() { Required().lists_->InitUpdateDate(); }
void Request::InitClientIdList() { Required().lists_->InitClientIdList(); }

// Being offline counts as an answer, not an error: response receives false and a null list before
// Get returns, and error is not called.
void Request::Get(const std::string& type, ListCallback response, ErrorCallback error) {
  if (!IsInternetReachable()) {
    // Answered without a component too: there is nothing to ask.
    Debug::LogWarning("Internet fail");
    if (response) response(false, nullptr);
    return;
  }
  Request* self = Self();
  if (!self) return SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
  self->lists_->Get(type, std::move(response), std::move(error));
}

// Unlike Get, this does not test the network first, so an offline call still reaches ContentLists.
void Request::GetData(const std::string& type, ListCallback response, ErrorCallback error) {
  Request* self = Self();
  if (!self) return SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
  self->lists_->GetData(type, std::move(response), std::move(error));
}

void Request::GetPreviewMarker(const std::string& code, const std::string& type, PreviewCallback response,
                               ErrorCallback error) {
  Request* self = Self();
  if (!self) return SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
  self->lists_->GetPreviewMarker(code, type, std::move(response), std::move(error));
}

void Request::UpdateStampRally(std::function<void()> response, ErrorCallback error) {
  Request* self = Self();
  if (!self) return SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
  self->lists_->UpdateStampRally(std::move(response), std::move(error));
}

// Offline, response receives an empty optional at once, which differs from a list that holds no
// notices.
void Request::GetNotifications(NoticeCallback response, ErrorCallback error) {
  if (!IsInternetReachable()) {
    if (response) response(std::nullopt);
    return;
  }
  Request* self = Self();
  if (!self) return SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
  self->lists_->GetNotifications(std::move(response), std::move(error));
}

// False also stands for a missing component, so it does not prove that the server lacks the code.
bool Request::IsContain(const std::string& code, const std::string& type) {
  Request* self = Self();
  return self && self->lists_->IsContain(code, type);
}

bool Request::IsPreview(const std::string& code, const std::string& type) {
  Request* self = Self();
  return self && self->lists_->IsPreview(code, type);
}

OptText Request::ServerDateTime() {
  Request* self = Self();
  return self ? self->lists_->ServerDateTime() : std::nullopt;
}

void Request::AddClientIdToList(int clientId) { AddClientIdToList(std::vector<int>{clientId}); }
void Request::AddClientIdToList(const std::vector<int>& clientIds) {
  if (Request* self = Self()) return self->lists_->AddClientIdToList(clientIds);
  // Without the client (a link that arrives before it starts or after it ended) the ids
  // go straight into the stored list, which the client reads when it starts.
  std::vector<int> stored = PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST);
  for (int id : clientIds) {
    // The search covers ids added earlier in this loop, so repeats within clientIds are dropped
    // too: a stored 3 with 5, 5, 3 added becomes 3, 5.
    if (std::find(stored.begin(), stored.end(), id) != stored.end()) continue;
    stored.push_back(id);
    Debug::LogWarning("Added ClientId " + std::to_string(id) + " to List");
  }
  PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, stored);
}

// A reply that cannot be decoded is thrown as std::runtime_error, while a missing component gives
// std::logic_error from Required.
std::shared_ptr<JSONContent> Request::CreateJsonContent(const std::string& type, const std::string& json) {
  auto reply = Required().lists_->CreateJsonContent(type, json);
  if (!reply) throw std::runtime_error(reply.error().message());
  return std::move(reply).value();
}

Event<const ClientList&>& Request::StampRallyClients() { return ContentLists::StampRallyClients(); }

std::shared_ptr<ContentEntity> Request::StoredList(const std::string& type) {
  Request* self = Self();
  return self ? self->lists_->StoredList(type) : nullptr;
}

std::shared_ptr<ContentEntity> Request::PreviewList(const std::string& type) {
  Request* self = Self();
  return self ? self->lists_->PreviewList(type) : nullptr;
}

OptText Request::UpdateDate(const std::string& type) {
  Request* self = Self();
  return self ? self->lists_->UpdateDate(type) : std::nullopt;
}

// Returns a copy, so ids added later do not show up in a vector the caller already holds.
std::vector<int> Request::ClientIdList() {
  Request* self = Self();
  return self ? self->lists_->ClientIdList() : std::vector<int>{};
}

// ---------- downloads and cache ----------

RequestEventArgsPtr Request::CheckSum(const std::string& code, const OptText& name, const OptText& ext, int32_t id,
                                      const OptText& type, const OptText& format, const OptText& checksum, int64_t size,
                                      bool isShowDialogUpdate, float waitTimes, int retry) {
  // Throws without a component, so a caller never has to read a null result as that case.
  return Required().cache_->CheckSum(code, name, ext, id, type, format, checksum, size, isShowDialogUpdate, waitTimes,
                                     retry);
}

RequestEventArgsPtr Request::LoadContent(const std::string& code, const std::shared_ptr<ContentData>& contentData,
                                         const ContentList& interactiveData, bool isShowDialogUpdate) {
  return Required().files_->LoadContent(code, contentData, interactiveData, isShowDialogUpdate);
}

void Request::LoadChildContent(const std::string& code, const RequestEventArgsPtr& events,
                               const std::vector<std::shared_ptr<ContentData>>& contents, int64_t maxBytes,
                               size_t index, int64_t loadedSize) {
  Required().files_->LoadChildContent(code, events, contents, maxBytes, index, loadedSize);
}

// Null has several causes: no component, no stored list of that type, or no image for the code.
RequestEventArgsPtr Request::LoadThumbnail(const std::string& type, const std::string& code) {
  Request* self = Self();
  return self ? self->files_->LoadThumbnail(type, code) : nullptr;
}

// Null means only that the client has no marker set of the wanted kind. A missing component and a
// marker list that was not stored yet both throw std::logic_error.
RequestEventArgsPtr Request::LoadMarker(int clientId, bool isStamp) {
  auto args = Required().files_->LoadMarker(clientId, isStamp);
  if (!args) throw std::logic_error(args.error().message());
  return std::move(args).value();
}

// The type takes no part in the lookup; format and code alone identify the request.
RequestEventArgsPtr Request::GetEvent(const std::string& /*type*/, const std::string& format, const std::string& code) {
  Request* self = Self();
  return self ? self->cache_->GetEvent(format, code) : nullptr;
}

bool Request::IsDownloading(const std::string& code) {
  Request* self = Self();
  return self && self->cache_->IsDownloading(code);
}

void Request::CancelDownload(const std::string& format, const std::string& code) {
  if (Request* self = Self()) self->cache_->CancelDownload(format, code);
}

// Works without a component, because the path is computed by a static function of the cache.
std::optional<std::string> Request::GetPath(const OptText& name, const OptText& type, const OptText& format,
                                            const OptText& ext) {
  auto path = ContentCache::Path(name, type, format, ext);
  if (path) return std::move(path).value();
  // A missing or empty type or format returns no path silently. The warning is kept for requests
  // that name both and still fail.
  if (type && !type->empty() && format && !format->empty())
    Debug::LogWarning("No cache path for " + CacheLayout::Printable(name.value_or("(null)")) + ": " +
                      path.error().message());
  return std::nullopt;
}

// An empty string means the file could not be hashed; a successful result has 32 characters, so
// the two cannot be confused.
std::string Request::GetHashCode(const std::string& path) { return ContentCache::HashOfFile(path).value_or(""); }

Event<const RequestDataPtr&, double>& Request::MarkerDownloadTimed() { return ContentCache::MarkerDownloadTimed(); }

// The pointer refers to a member of the component's cache, so it must not be kept beyond the
// component's lifetime.
const DownloadingData* Request::Downloading() {
  Request* self = Self();
  return self ? &self->cache_->Downloading() : nullptr;
}

// Update takes at most one check per frame, so five queued checks need at least five frames.
size_t Request::QueuedChecks() {
  Request* self = Self();
  return self ? self->cache_->QueuedChecks() : 0;
}

}  // namespace arstage
