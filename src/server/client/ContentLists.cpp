/*
 * Turns server replies into one lookup per content kind and answers callers from the stored lookup
 * rather than from the reply. Get checks the network, GetData sends the request with the stored
 * update stamp, and OnListReply replaces the lookup only when the reply carries CmsLastUpdate;
 * otherwise the list already held is the answer. Preview items are collected apart in Previews_
 * and merged again after each list query made through Get, because a fresh list replaces the
 * object they were merged into before. InitAPI has to run before the first list query, and
 * InitClientIdList before a marker reply is filtered.
 */
#include "server/client/ContentLists.h"

#include <algorithm>
#include <exception>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefExtension.h"
#include "engine/PlayerPrefSetting.h"
#include "engine/Services.h"
#include "server/MarkerEntity.h"
#include "server/MarkerlessEntity.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/ReplyDecode.h"

namespace arstage {

namespace {

bool InternetReachable() { return Engine::Current()->services().reachability->Reachability() != 0; }

// The lookup of a kind; a reply that cannot be built fails as a whole.
Result<std::shared_ptr<ContentEntity>> BuildEntity(const std::string& type, const std::shared_ptr<JSONContent>& reply) {
  // Generic so that the results of both Build calls can pass through it: a failure gets the kind
  // put before its message, a success is converted to the common base pointer.
  auto built = [&](auto entity) -> Result<std::shared_ptr<ContentEntity>> {
    if (!entity) return DecodeError("the " + type + " list cannot be built: " + entity.error().message());
    return std::shared_ptr<ContentEntity>(*entity);
  };
  if (type == MarkerType::MARKER) return built(MarkerEntity::Build(reply));
  return built(MarkerlessEntity::Build(reply));
}

// The stamp-rally store's handler runs inside the query: its failure fails the query.
Status RaiseClients(const ClientList& clients) {
  // An exception becomes a Status here so that it travels the same way as a decoding failure; both
  // callers return it before they touch the stored list.
  try {
    ContentLists::StampRallyClients().Raise(clients);
  } catch (const std::exception& e) {
    return Error(Error::Kind::Internal, std::string("the stamp-rally store failed: ") + e.what());
  }
  return {};
}

}  // namespace

Event<const ClientList&>& ContentLists::StampRallyClients() {
  // Created on the first call and shared by all instances, so a listener can subscribe before any
  // ContentLists exists.
  static Event<const ClientList&> event;
  return event;
}

// ---------- start-up and reset ----------

void ContentLists::InitAPI() {
  APIs_.clear();
  APIs_[MarkerType::MARKER] = APIString::GET_MARKER_ALL();
  APIs_[MarkerType::MARKERLESS] = APIString::GET_MARKERLESS_ALL();
}

void ContentLists::InitUpdateDate() {
  // With both stamps empty, the next GetData of either kind passes no date. The stored lists stay
  // and keep answering lookups.
  UpdateDate_ = {{MarkerType::MARKER, std::nullopt}, {MarkerType::MARKERLESS, std::nullopt}};
}

void ContentLists::InitClientIdList() {
  // Replaces the ids in memory. Those added earlier are not lost, since AddClientIdToList saves on
  // each call.
  ClientIdList_ = PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST);
}

// ---------- lookups ----------

bool ContentLists::IsContain(const std::string& code, const std::string& type) const {
  auto list = StoredList(type);
  // A kind that was never loaded has no list and answers false.
  return list && list->ContainsKey(code);
}

bool ContentLists::IsPreview(const std::string& code, const std::string& type) const {
  auto list = PreviewList(type);
  return list && list->ContainsKey(code);
}

std::shared_ptr<ContentEntity> ContentLists::StoredList(const std::string& type) const {
  auto it = InfoDatas_.find(type);
  return it == InfoDatas_.end() ? nullptr : it->second;
}

std::shared_ptr<ContentEntity> ContentLists::PreviewList(const std::string& type) const {
  auto it = Previews_.find(type);
  return it == Previews_.end() ? nullptr : it->second;
}

OptText ContentLists::UpdateDate(const std::string& type) const {
  auto it = UpdateDate_.find(type);
  return it == UpdateDate_.end() ? std::nullopt : it->second;
}

// ---------- client list ----------

void ContentLists::AddClientIdToList(const std::vector<int>& clientIds) {
  for (int id : clientIds) {
    // Ids already held are skipped and new ones go to the end: with {3} held, adding {5, 3, 5}
    // gives {3, 5}.
    if (std::find(ClientIdList_.begin(), ClientIdList_.end(), id) != ClientIdList_.end()) continue;
    ClientIdList_.push_back(id);
    Debug::LogWarning("Added ClientId " + std::to_string(id) + " to List");
  }
  SaveClientIdList();
}

void ContentLists::SaveClientIdList() {
  PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, ClientIdList_);
}

// ---------- list replies ----------

Result<std::shared_ptr<JSONContent>> ContentLists::CreateJsonContent(const std::string& type, const std::string& json) {
  auto decoded = DecodeReply<JSONContent>(json, "list reply");
  if (!decoded) return decoded;
  std::shared_ptr<JSONContent> reply = std::move(decoded).value();
  // A reply without CmsLastUpdate means no change, so no clients are raised and the quick-launch
  // flag is left alone. A null reply also passes as a success here; OnListReply turns it into an
  // error.
  if (!reply || !reply->CmsLastUpdate) return reply;
  // The stamp-rally store sees every client, whatever quick launch keeps below.
  if (type == MarkerType::MARKER)
    if (Status s = RaiseClients(reply->ClientMarkers); !s) return std::move(s).take_error();
  if (!PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true) || type == MarkerType::MARKERLESS)
    return reply;
  std::vector<std::shared_ptr<ClientContent>> kept;
  if (reply->ClientMarkers) {
    for (const auto& client : *reply->ClientMarkers) {
      if (!client) continue;
      if (std::find(ClientIdList_.begin(), ClientIdList_.end(), client->ClientId) == ClientIdList_.end()) continue;
      Debug::Log("Marker Client Id to load in QuickLaunch : " + std::to_string(client->ClientId));
      kept.push_back(client);
    }
  }
  // The flag records whether the filter found anything. With ids {4, 9} and clients 2, 4, 7 only
  // client 4 is kept and the flag is set to true. With clients 2 and 7 nothing matches, so the
  // reply stays whole instead of becoming an empty list, and later marker replies skip the filter
  // while the flag is off.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, !kept.empty());
  if (!kept.empty()) reply->ClientMarkers = std::move(kept);
  return reply;
}

Status ContentLists::OnListReply(const std::string& type, const std::string& address, const std::string& text,
                                 const ListCallback& response) {
  auto created = CreateJsonContent(type, text);
  if (!created) return std::move(created).take_error();
  const std::shared_ptr<JSONContent>& reply = *created;
  if (!reply) return DecodeError("the list reply is null");
  const bool updated = reply->CmsLastUpdate.has_value();
  if (updated) {
    // Built before anything is stored, so a failure leaves the previous list and its stamp in
    // place.
    auto built = BuildEntity(type, reply);
    if (!built) return std::move(built).take_error();
    const std::shared_ptr<ContentEntity>& list = *built;
    InfoDatas_[type] = list;
    Debug::Log("totals: " + std::to_string(list->m_InfoDatas.size()) + " Api: " + address);
    // The stamp has to change together with the list: the next query sends it, and a "no change"
    // answer is then served from this stored list.
    UpdateDate_[type] = list->UpdateDate;
  }
  Debug::Log("Server date time: " + reply->ServerDatetime.value_or(""));
  // Taken from unchanged replies too; a reply without a time keeps the previous one.
  if (reply->ServerDatetime) ServerDateTime_ = reply->ServerDatetime;
  auto stored = StoredList(type);
  if (!stored) return Error(Error::Kind::NotFound, "the server reported no change, but no " + type + " list is stored");
  if (response) response(updated, stored);
  return {};
}

void ContentLists::GetData(const std::string& type, ListCallback response, ErrorCallback error) {
  auto api = APIs_.find(type);
  // Also the outcome for every kind while InitAPI has not run. The failure goes to the error
  // callback and no request is sent.
  if (api == APIs_.end()) {
    SafeError(error, WebExceptionStatus::SendFailure, "unknown content kind: " + type);
    return;
  }
  const std::string address = api->second;
  // The handler captures this, so the object must outlive the pending request. The kind and
  // address are captured as copies because the handler runs after this call's arguments may be
  // gone.
  transport_.Send(
      address,
      [this, type, address, response = std::move(response)](const std::string& text) {
        return OnListReply(type, address, text, response);
      },
      std::move(error), UpdateDate(type));
}

void ContentLists::Get(const std::string& type, ListCallback response, ErrorCallback error) {
  if (!InternetReachable()) {
    Debug::LogWarning("Internet fail");
    // Being offline is reported through the response, with a null list; the error callback is not
    // used.
    if (response) response(false, nullptr);
    return;
  }
  GetData(
      type,
      [this, type, response = std::move(response)](bool updated, const std::shared_ptr<ContentEntity>& list) {
        // The merge works on the shared stored list, not on a copy. It reports an update even when
        // the server had none, because the previews may have changed what the caller sees.
        if (auto preview = PreviewList(type)) {
          list->Merge(preview);
          updated = true;
        }
        if (response) response(updated, list);
      },
      std::move(error));
}

// ---------- preview content ----------

Status ContentLists::OnPreviewReply(const std::string& type, const std::string& text, const PreviewCallback& response) {
  auto reply = DecodeReply<JSONContent>(text, "preview reply");
  if (!reply) return std::move(reply).take_error();
  auto entity = BuildEntity(type, *reply);
  if (!entity) return std::move(entity).take_error();
  // The reference creates an empty slot for the first preview of a kind; that entity then becomes
  // the set into which later previews are merged.
  auto& previews = Previews_[type];
  if (previews)
    previews->Merge(*entity);
  else
    previews = *entity;
  // Brings a list that is already stored up to date at once. When none is stored yet, Get does the
  // merge after the list arrives.
  if (auto stored = StoredList(type)) stored->Merge(previews);
  if (response) response(previews);
  return {};
}

void ContentLists::GetPreviewMarker(const std::string& code, const std::string& type, PreviewCallback response,
                                    ErrorCallback error) {
  // Its own post, not SendRequest: no date and no reply in the log.
  WebForm form = RequestTransport::CommonFields();
  form.Add("marker_code", code);
  form.Add("type", type);
  RequestTransport::Options options;
  options.logReply = false;
  options.errorPrefix = "Preview request failed: ";
  transport_.Post(
      APIString::GET_PREVIEW_MARKER(), form,
      [this, type, response = std::move(response)](const std::string& text) {
        return OnPreviewReply(type, text, response);
      },
      std::move(error), options);
}

// ---------- stamp-rally refresh ----------

Status ContentLists::OnStampRallyReply(const std::string& text, const std::function<void()>& response) {
  auto decoded = DecodeReply<JSONContent>(text, "stamp-rally reply");
  if (!decoded) return std::move(decoded).take_error();
  const std::shared_ptr<JSONContent>& reply = *decoded;
  // A null or unchanged reply is no failure here: the state stays as it is and the response is
  // still called.
  if (reply && reply->CmsLastUpdate) {
    // Raised before the stored list is touched, so a listener that throws leaves that list
    // unchanged.
    if (Status s = RaiseClients(reply->ClientMarkers); !s) return s;
    auto entity = BuildEntity(MarkerType::MARKER, reply);
    if (!entity) return std::move(entity).take_error();
    // Merged into the marker list instead of replacing it. UpdateDate_ is not changed, so the next
    // marker query still carries the stamp of the last complete list.
    auto& stored = InfoDatas_[MarkerType::MARKER];
    if (stored)
      stored->Merge(*entity);
    else
      stored = *entity;
    Debug::Log("Server date time: " + reply->ServerDatetime.value_or(""));
    if (reply->ServerDatetime) ServerDateTime_ = reply->ServerDatetime;
  }
  if (response) response();
  return {};
}

void ContentLists::UpdateStampRally(std::function<void()> response, ErrorCallback error) {
  transport_.Send(
      APIString::GET_STAMP_RALLY(),
      [this, response = std::move(response)](const std::string& text) { return OnStampRallyReply(text, response); },
      std::move(error), std::nullopt);
}

// ---------- notices ----------

Status ContentLists::OnNoticeReply(const std::string& text, const NoticeCallback& response) {
  auto decoded = DecodeReply<Notifications>(text, "notice reply");
  if (!decoded) return std::move(decoded).take_error();
  const std::shared_ptr<Notifications>& reply = *decoded;
  if (!reply) return DecodeError("the notice reply is null");
  // Stamp and notices are replaced together. Without CmsLastUpdate the notices held from an
  // earlier reply are the answer.
  if (reply->CmsLastUpdate) {
    NotificationUpdate_ = reply->CmsLastUpdate;
    Notifications_ = reply->NotificationContent;
  }
  ServerDateTime_ = reply->ServerDateTime;
  if (response) response(Notifications_);
  return {};
}

void ContentLists::GetNotifications(NoticeCallback response, ErrorCallback error) {
  if (!InternetReachable()) {
    // Offline callers get an empty optional, not the notices held from earlier.
    if (response) response(std::nullopt);
    return;
  }
  transport_.Send(
      APIString::GET_NOTIFICATION(),
      [this, response = std::move(response)](const std::string& text) { return OnNoticeReply(text, response); },
      std::move(error), NotificationUpdate_);
}

}  // namespace arstage
