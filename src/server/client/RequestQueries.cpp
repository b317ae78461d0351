// Content queries, the stored lists per kind and the client list.
#include <algorithm>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "server/MarkerEntity.h"
#include "server/MarkerlessEntity.h"
#include "server/ServerJson.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/Request.h"
#include "server/ContentEntity.h"
#include "server/ServerRecords.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

namespace {

Request& Required(Request* r) {
  if (!r) throw std::logic_error("there is no Request component");
  return *r;
}

// The exception text starts with what, as in "list reply: ". A decode that succeeds can still
// yield a null pointer, which is why the list and notice handlers test the result again.
template <class T>
std::shared_ptr<T> DecodeOrThrow(const std::string& text, const char* what) {
  auto decoded = ServerJson::Decode<T>(text);
  if (!decoded) throw std::runtime_error(std::string(what) + ": " + decoded.error);
  return decoded.value;
}

// Builds the lookup of a kind; a reply that cannot be built fails as a whole.
std::shared_ptr<ContentEntity> BuildEntity(const std::string& type, const std::shared_ptr<JSONContent>& reply) {
  std::string error;
  std::shared_ptr<ContentEntity> entity;
  if (type == MarkerType::MARKER)
    entity = MarkerEntity::Build(reply, &error);
  else
    entity = MarkerlessEntity::Build(reply, &error);
  if (!entity) throw std::runtime_error("the " + type + " list cannot be built: " + error);
  return entity;
}

void SafeError(const ErrorCallback& error, WebExceptionStatus status, const std::string& message) {
  if (!error) return;
  try {
    error(status, message);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Error callback failed: ") + e.what());
  }
}

}  // namespace

Event<const ClientList&>& Request::StampRallyClients() {
  static Event<const ClientList&> event;
  return event;
}

// ---------- start-up and reset ----------

void Request::InitAPI() {
  // The keys set here are also the list of known kinds: GetData rejects a type that is missing
  // from this map, so it has to be filled before the first query.
  Request& self = Required(Instance);
  self.APIs_.clear();
  self.APIs_[MarkerType::MARKER] = APIString::GET_MARKER_ALL();
  self.APIs_[MarkerType::MARKERLESS] = APIString::GET_MARKERLESS_ALL();
}

void Request::InitUpdateDate() {
  Request& self = Required(Instance);
  self.UpdateDate_ = {{MarkerType::MARKER, std::nullopt}, {MarkerType::MARKERLESS, std::nullopt}};
}

void Request::InitClientIdList() {
  Request& self = Required(Instance);
  self.ClientIdList_ = PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST);
}

// ---------- lookups ----------

bool Request::IsContain(const std::string& code, const std::string& type) {
  Request* self = Self();
  if (!self) return false;
  auto it = self->InfoDatas_.find(type);
  return it != self->InfoDatas_.end() && it->second && it->second->ContainsKey(code);
}

bool Request::IsPreview(const std::string& code, const std::string& type) {
  Request* self = Self();
  if (!self) return false;
  auto it = self->Previews_.find(type);
  return it != self->Previews_.end() && it->second && it->second->ContainsKey(code);
}

OptText Request::ServerDateTime() { return Instance ? Instance->ServerDateTime_ : std::nullopt; }

// Hands out the live list, not a copy. A later Merge changes the object the caller holds, while a
// later StoreList puts a new one in the map and leaves the caller with the old.
std::shared_ptr<ContentEntity> Request::StoredList(const std::string& type) {
  Request* self = Self();
  if (!self) return nullptr;
  auto it = self->InfoDatas_.find(type);
  return it == self->InfoDatas_.end() ? nullptr : it->second;
}

std::shared_ptr<ContentEntity> Request::PreviewList(const std::string& type) {
  Request* self = Self();
  if (!self) return nullptr;
  auto it = self->Previews_.find(type);
  return it == self->Previews_.end() ? nullptr : it->second;
}

OptText Request::UpdateDate(const std::string& type) {
  Request* self = Self();
  if (!self) return std::nullopt;
  auto it = self->UpdateDate_.find(type);
  return it == self->UpdateDate_.end() ? std::nullopt : it->second;
}

std::vector<int> Request::ClientIdList() {
  Request* self = Self();
  return self ? self->ClientIdList_ : std::vector<int>{};
}

// ---------- client list ----------

void Request::AddClientIdToList(int clientId) { AddClientIdToList(std::vector<int>{clientId}); }

// Ids already present are skipped, including repeats inside clientIds, and order of arrival is
// kept: with 4, 7 stored, adding 7, 9, 9 gives 4, 7, 9. The list is saved once at the end, even if
// nothing was new.
void Request::AddClientIdToList(const std::vector<int>& clientIds) {
  Request& self = Required(Self());
  for (int id : clientIds) {
    if (std::find(self.ClientIdList_.begin(), self.ClientIdList_.end(), id) != self.ClientIdList_.end()) continue;
    self.ClientIdList_.push_back(id);
    Debug::LogWarning("Added ClientId " + std::to_string(id) + " to List");
  }
  self.SaveClientIdList();
}

void Request::SaveClientIdList() { PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, ClientIdList_); }

// ---------- list replies ----------

std::shared_ptr<JSONContent> Request::CreateJsonContent(const std::string& type, const std::string& json) {
  auto reply = DecodeOrThrow<JSONContent>(json, "list reply");
  // Without CmsLastUpdate the reply carries no new list, so it goes back as it is: no event is
  // raised and the quick-launch flag stays unchanged. GetData reads the same field to decide
  // whether to store.
  if (!reply || !reply->CmsLastUpdate) return reply;
  // The stamp-rally store sees every client, whatever quick launch keeps below.
  if (type == MarkerType::MARKER) StampRallyClients().Raise(reply->ClientMarkers);
  if (!PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true) || type == MarkerType::MARKERLESS)
    return reply;
  const std::vector<int> wanted = Instance ? Instance->ClientIdList_ : std::vector<int>{};
  std::vector<std::shared_ptr<ClientContent>> kept;
  if (reply->ClientMarkers) {
    // Reply order is kept and null entries are dropped: with wanted ids 4 and 9, a reply with
    // clients 5, 9, 4 keeps 9, 4.
    for (const auto& client : *reply->ClientMarkers) {
      if (!client) continue;
      if (std::find(wanted.begin(), wanted.end(), client->ClientId) == wanted.end()) continue;
      Debug::Log("Marker Client Id to load in QuickLaunch : " + std::to_string(client->ClientId));
      kept.push_back(client);
    }
  }
  // When no client matches, the reply keeps its full client list and the flag is switched off, so
  // later replies skip this filter until something sets the flag again. The flag has to be written
  // before kept is moved from.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, !kept.empty());
  if (!kept.empty()) reply->ClientMarkers = std::move(kept);
  return reply;
}

// Replaces the list rather than merging, which also drops previews merged into the old one; Get
// merges them in again.
void Request::StoreList(const std::string& type, const std::shared_ptr<ContentEntity>& list) {
  InfoDatas_[type] = list;
}

void Request::GetData(const std::string& type, ListCallback response, ErrorCallback error) {
  Request* self = Self();
  if (!self) {
    SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
    return;
  }
  auto api = self->APIs_.find(type);
  if (api == self->APIs_.end()) {
    SafeError(error, WebExceptionStatus::SendFailure, "unknown content kind: " + type);
    return;
  }
  const std::string address = api->second;
  SendRequest(
      address,
      [type, address, response](const std::string& text) {
        // Looked up again when the reply arrives, since the component may have gone or been
        // replaced after the request started.
        Request& self = Required(Instance);
        auto reply = CreateJsonContent(type, text);
        if (!reply) throw std::runtime_error("the list reply is null");
        const bool updated = reply->CmsLastUpdate.has_value();
        if (updated) {
          // The list is built before anything is stored, so a failed build leaves the previous
          // list and its date in place. The date is taken from the same list, because the next
          // request passes it on as the state already held.
          auto list = BuildEntity(type, reply);
          self.StoreList(type, list);
          Debug::Log("totals: " + std::to_string(list->m_InfoDatas.size()) + " Api: " + address);
          self.UpdateDate_[type] = list->UpdateDate;
        }
        Debug::Log("Server date time: " + reply->ServerDatetime.value_or(""));
        if (reply->ServerDatetime) self.ServerDateTime_ = reply->ServerDatetime;
        // A reply without a change is answered from the stored list, so it is an error if none has
        // been stored.
        auto stored = self.InfoDatas_.find(type);
        if (stored == self.InfoDatas_.end() || !stored->second)
          throw std::runtime_error("the server reported no change, but no " + type + " list is stored");
        if (response) response(updated, stored->second);
      },
      error, self->UpdateDate_[type]);
}

// Being offline is not reported as an error: response gets false and a null list, so callers must
// test the pointer.
void Request::Get(const std::string& type, ListCallback response, ErrorCallback error) {
  if (!IsInternetReachable()) {
    Debug::LogWarning("Internet fail");
    if (response) response(false, nullptr);
    return;
  }
  GetData(
      type,
      [type, response](bool updated, const std::shared_ptr<ContentEntity>& list) {
        Request& self = Required(Instance);
        auto preview = self.Previews_.find(type);
        // The list is the stored object itself, so the merge changes what StoredList returns too.
        // Whenever previews of this kind exist, updated is forced to true, even if the server
        // reported no change.
        if (preview != self.Previews_.end() && preview->second) {
          list->Merge(preview->second);
          updated = true;
        }
        if (response) response(updated, list);
      },
      std::move(error));
}

void Request::GetPreviewMarker(const std::string& code, const std::string& type, PreviewCallback response,
                               ErrorCallback error) {
  auto fail = [error](const std::string& message) {
    Debug::LogError("Preview request failed: " + message);
    SafeError(error, WebExceptionStatus::SendFailure, message);
  };
  std::shared_ptr<WebClientExtension> client;
  try {
    client = std::make_shared<WebClientExtension>(Transport());
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  WebForm form;
  form.Add("api_key", BuildSettings::Current().apiKey);
  form.Add("platform", "android");
  form.Add("marker_code", code);
  form.Add("type", type);
  WebClientExtension* raw = client.get();
  // Captures the raw pointer, because a shared one held by the client's own callback would form a
  // cycle and keep the client alive.
  client->UploadValuesCompleted = [raw, type, response, fail](const WebCompletion& c) {
    std::string message;
    try {
      if (c.Cancelled) throw std::runtime_error("The request was canceled");
      if (!c.Succeeded()) throw std::runtime_error(c.Error.empty() ? "The request failed" : c.Error);
      Request& self = Required(Instance);
      auto reply = DecodeOrThrow<JSONContent>(c.Result, "preview reply");
      auto entity = BuildEntity(type, reply);
      // The first preview of a kind becomes its list and later ones are merged into it. They also
      // go straight into the stored list if there is one; otherwise Get adds them once it has been
      // loaded.
      auto& previews = self.Previews_[type];
      if (previews)
        previews->Merge(entity);
      else
        previews = entity;
      auto stored = self.InfoDatas_.find(type);
      if (stored != self.InfoDatas_.end() && stored->second) stored->second->Merge(previews);
      // Runs inside the try, so a std::exception from the caller's response also ends in fail,
      // although the preview is already stored by then.
      if (response) response(previews);
    } catch (const std::exception& e) {
      message = e.what();
      // An empty message stands for success below, so an exception without text needs a substitute
      // to be reported.
      if (message.empty()) message = "preview failed";
    }
    if (!message.empty()) fail(message);
    Release(raw);
  };
  std::string startError;
  if (!client->UploadValuesAsync(APIString::GET_PREVIEW_MARKER(), form, &startError)) {
    fail(startError);
    return;
  }
  Keep(std::move(client));
}

// Adds to the MARKER list instead of replacing it. No date is sent and UpdateDate_ is left alone,
// so the next GetData still asks with the date of its own last list.
void Request::UpdateStampRally(std::function<void()> response, ErrorCallback error) {
  SendRequest(
      APIString::GET_STAMP_RALLY(),
      [response](const std::string& text) {
        Request& self = Required(Instance);
        auto reply = DecodeOrThrow<JSONContent>(text, "stamp-rally reply");
        // A null reply or one without CmsLastUpdate changes nothing but still counts as success,
        // and response is called. Subscribers get the clients before the build, so they see them
        // even if it fails.
        if (reply && reply->CmsLastUpdate) {
          StampRallyClients().Raise(reply->ClientMarkers);
          auto entity = BuildEntity(MarkerType::MARKER, reply);
          auto& stored = self.InfoDatas_[MarkerType::MARKER];
          if (stored)
            stored->Merge(entity);
          else
            stored = entity;
          Debug::Log("Server date time: " + reply->ServerDatetime.value_or(""));
          if (reply->ServerDatetime) self.ServerDateTime_ = reply->ServerDatetime;
        }
        if (response) response();
      },
      std::move(error), std::nullopt);
}

void Request::GetNotifications(NoticeCallback response, ErrorCallback error) {
  if (!IsInternetReachable()) {
    if (response) response(std::nullopt);
    return;
  }
  Request* self = Self();
  if (!self) {
    SafeError(error, WebExceptionStatus::SendFailure, "there is no Request component");
    return;
  }
  SendRequest(
      APIString::GET_NOTIFICATION(),
      [response](const std::string& text) {
        Request& self = Required(Instance);
        auto reply = DecodeOrThrow<Notifications>(text, "notice reply");
        if (!reply) throw std::runtime_error("the notice reply is null");
        // Date and content are replaced together; when the server sends no new date, response
        // receives the notices kept from an earlier reply.
        if (reply->CmsLastUpdate) {
          self.NotificationUpdate_ = reply->CmsLastUpdate;
          self.Notifications_ = reply->NotificationContent;
        }
        self.ServerDateTime_ = reply->ServerDateTime;
        if (response) response(self.Notifications_);
      },
      std::move(error), self->NotificationUpdate_);
}

}  // namespace arstage
