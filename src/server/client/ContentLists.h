#pragma once
// The app's current picture of the server's content, per content kind ("marker_condition",
// "markerless_condition"), and the queries that refresh it: the list addresses, the
// stored list and its update stamp, the preview items met this run, the notices, the
// server's time of the latest reply, and the client list of quick launch.
//
// Main thread only. Each reply handler turns the text into records and state as a
// Result: a reply that does not decode, or that cannot be built into a lookup, changes
// nothing and fails its query.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Result.h"
#include "server/client/RequestTransport.h"

namespace arstage {

class ContentEntity;
struct ClientContent;
struct JSONContent;
struct Notification;

using OptText = std::optional<std::string>;
using ClientList = std::optional<std::vector<std::shared_ptr<ClientContent>>>;
using NoticeList = std::optional<std::vector<std::shared_ptr<Notification>>>;

// (updated, list): the list is null only when there is no network.
using ListCallback = std::function<void(bool, const std::shared_ptr<ContentEntity>&)>;
using PreviewCallback = std::function<void(const std::shared_ptr<ContentEntity>&)>;
using NoticeCallback = std::function<void(const NoticeList&)>;

class ContentLists {
 public:
  explicit ContentLists(RequestTransport& transport) : transport_(transport) {}

  // ---- start-up and reset ----
  void InitAPI();
  void InitUpdateDate();
  void InitClientIdList();

  // ---- queries ----
  void Get(const std::string& type, ListCallback response, ErrorCallback error);
  void GetData(const std::string& type, ListCallback response, ErrorCallback error);
  void GetPreviewMarker(const std::string& code, const std::string& type, PreviewCallback response,
                        ErrorCallback error);
  void UpdateStampRally(std::function<void()> response, ErrorCallback error);
  void GetNotifications(NoticeCallback response, ErrorCallback error);

  // ---- reply handlers (what the queries do with a reply text) ----
  // The list reply of a kind: stored when complete, then answered with the stored list.
  Status OnListReply(const std::string& type, const std::string& address, const std::string& text,
                     const ListCallback& response);
  Status OnPreviewReply(const std::string& type, const std::string& text, const PreviewCallback& response);
  Status OnStampRallyReply(const std::string& text, const std::function<void()>& response);
  Status OnNoticeReply(const std::string& text, const NoticeCallback& response);

  // Decodes a list reply, hands marker clients to the stamp-rally store and applies the
  // quick-launch filter.
  Result<std::shared_ptr<JSONContent>> CreateJsonContent(const std::string& type, const std::string& json);

  // ---- lookups ----
  bool IsContain(const std::string& code, const std::string& type) const;
  bool IsPreview(const std::string& code, const std::string& type) const;
  const OptText& ServerDateTime() const { return ServerDateTime_; }
  std::shared_ptr<ContentEntity> StoredList(const std::string& type) const;
  std::shared_ptr<ContentEntity> PreviewList(const std::string& type) const;
  OptText UpdateDate(const std::string& type) const;

  // ---- client list ----
  void AddClientIdToList(const std::vector<int>& clientIds);
  const std::vector<int>& ClientIdList() const { return ClientIdList_; }

  // The unfiltered clients of every complete marker list and stamp-rally refresh; the
  // stamp-rally store listens here. A handler that throws fails the query.
  static Event<const ClientList&>& StampRallyClients();

 private:
  void SaveClientIdList();

  RequestTransport& transport_;
  std::map<std::string, std::string> APIs_;
  std::map<std::string, OptText> UpdateDate_;
  std::map<std::string, std::shared_ptr<ContentEntity>> InfoDatas_;
  std::map<std::string, std::shared_ptr<ContentEntity>> Previews_;
  NoticeList Notifications_;
  OptText NotificationUpdate_;
  OptText ServerDateTime_;
  std::vector<int> ClientIdList_;
};

}  // namespace arstage
