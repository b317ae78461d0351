#pragma once
// The content-server client: one app-wide component in the start-up scene. Queries are
// form posts answered with JSON; files come through the download manager and its cache.
// Every operation is called on the main thread and every callback runs there.
//
// Queries keep the app's picture of the server per content kind ("marker_condition",
// "markerless_condition"): the stored list, its update stamp, the preview items met this
// run, the notices, the server's time and the client list (quick launch).
//
// A file request (CheckSum and the Load* helpers) answers at once with its callbacks;
// the cached copy is hashed on a worker thread, the result comes back through a locked
// queue drained one request per frame, and the file is downloaded only when missing or
// changed. Replies are streamed into a temporary file beside the cache file and renamed
// over it when complete: the cache never holds a partial file.
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Event.h"
#include "engine/Routine.h"
#include "engine/services/WebExceptionStatus.h"
#include "server/client/RequestData.h"
#include "shell/Singleton.h"

namespace arstage {

class HttpTransport;
class WebClientExtension;
struct WebCompletion;
class ContentEntity;
struct ContentData;
struct ClientContent;
struct JSONContent;
struct Notification;

// The records themselves stay out of this header (it is included by every screen).
using OptText = std::optional<std::string>;
using ContentList = std::optional<std::vector<std::shared_ptr<ContentData>>>;
using ClientList = std::optional<std::vector<std::shared_ptr<ClientContent>>>;
using NoticeList = std::optional<std::vector<std::shared_ptr<Notification>>>;

using ResponseCallback = std::function<void(const std::string&)>;
using ErrorCallback = std::function<void(WebExceptionStatus, const std::string&)>;
// (updated, list): the list is null only when there is no network.
using ListCallback = std::function<void(bool, const std::shared_ptr<ContentEntity>&)>;
using PreviewCallback = std::function<void(const std::shared_ptr<ContentEntity>&)>;
using NoticeCallback = std::function<void(const NoticeList&)>;

class Request : public Singleton<Request> {
 public:
  // ---- transport ----
  static void SendRequest(const std::string& uri, ResponseCallback response, ErrorCallback error,
                          const std::optional<std::string>& strDate);
  static void GetVersion(std::function<void(const std::vector<int>&)> response, ErrorCallback error);
  // "2.10.3" -> 2, 10, 3; throws std::invalid_argument for a piece that is not a number.
  static std::vector<int> GetVersionNumber(const std::optional<std::string>& versionStr);
  static void Get_AlertLoadingMarker(const std::string& error);
  static bool IsInternetReachable();

  // The transport every request of this run goes through (polled once per frame).
  static HttpTransport& Transport();
  // Keeps a running client alive until its completion has been delivered.
  static void Keep(std::shared_ptr<WebClientExtension> client);
  static void Release(WebClientExtension* client);

  // ---- queries ----
  static void InitAPI();
  static void InitUpdateDate();
  static void InitClientIdList();

  static void Get(const std::string& type, ListCallback response, ErrorCallback error);
  static void GetData(const std::string& type, ListCallback response, ErrorCallback error);
  static void GetPreviewMarker(const std::string& code, const std::string& type, PreviewCallback response,
                               ErrorCallback error);
  static void UpdateStampRally(std::function<void()> response, ErrorCallback error);
  static void GetNotifications(NoticeCallback response, ErrorCallback error);

  static bool IsContain(const std::string& code, const std::string& type);
  static bool IsPreview(const std::string& code, const std::string& type);
  // The server's time from the latest reply that carried one ("yyyy-MM-dd HH:mm:ss").
  static OptText ServerDateTime();

  static void AddClientIdToList(int clientId);
  static void AddClientIdToList(const std::vector<int>& clientIds);
  // Decodes a list reply, hands marker clients to the stamp-rally store and applies the
  // quick-launch filter. Throws on a reply that does not decode.
  static std::shared_ptr<JSONContent> CreateJsonContent(const std::string& type, const std::string& json);

  // The unfiltered clients of every complete marker list and stamp-rally refresh; the
  // stamp-rally store listens here. A handler that throws fails the query.
  static Event<const ClientList&>& StampRallyClients();

  // Read-only views of the query state, for screens and tests.
  static std::shared_ptr<ContentEntity> StoredList(const std::string& type);
  static std::shared_ptr<ContentEntity> PreviewList(const std::string& type);
  static OptText UpdateDate(const std::string& type);
  static std::vector<int> ClientIdList();

  // ---- downloads and cache ----
  static constexpr float WAIT_TIME_ = 15.0f;

  static RequestEventArgsPtr CheckSum(const std::string& code, const OptText& name, const OptText& ext,
                                      int32_t id, const OptText& type, const OptText& format,
                                      const OptText& checksum, int64_t size, bool isShowDialogUpdate,
                                      float waitTimes, int retry);
  static RequestEventArgsPtr LoadContent(const std::string& code, const std::shared_ptr<ContentData>& contentData,
                                         const ContentList& interactiveData, bool isShowDialogUpdate);
  static void LoadChildContent(const std::string& code, const RequestEventArgsPtr& events,
                               const std::vector<std::shared_ptr<ContentData>>& contents, int64_t maxBytes,
                               size_t index, int64_t loadedSize);
  // Null when the list of that kind was never loaded or the code has no list image.
  static RequestEventArgsPtr LoadThumbnail(const std::string& type, const std::string& code);
  // Null when the client has no marker set (of that kind) in the stored marker list;
  // throws std::logic_error when no marker list was stored yet.
  static RequestEventArgsPtr LoadMarker(int clientId, bool isStamp);
  static RequestEventArgsPtr GetEvent(const std::string& type, const std::string& format, const std::string& code);
  static bool IsDownloading(const std::string& code);
  static void CancelDownload(const std::string& format, const std::string& code);
  // The cache path of a file, creating its directories; null when type or format is
  // null or empty, or when a name would not stay a plain file name inside the cache
  // (separators, "..", control characters, too long).
  static std::optional<std::string> GetPath(const OptText& name, const OptText& type, const OptText& format,
                                            const OptText& ext);
  // MD5 of the file as 32 lower-case hex characters; empty when it cannot be read.
  static std::string GetHashCode(const std::string& path);

  // Raised when a marker-set transfer completed, with its time in milliseconds (the
  // marker-loading timing log listens here).
  static Event<const RequestDataPtr&, double>& MarkerDownloadTimed();

  // Registry and queue, for screens that re-attach and for tests.
  static const DownloadingData* Downloading();
  static size_t QueuedChecks();

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct ThreadQueue {
    std::recursive_mutex mutex;  // a handler run under the lock may queue again
    std::deque<RequestDataPtr> requests;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  static Request* Self();
  void EnsureStarted();

  // queries
  void StoreList(const std::string& type, const std::shared_ptr<ContentEntity>& list);
  void SaveClientIdList();

  // downloads
  void Enqueue(const RequestDataPtr& data);
  void StartCheck(const RequestDataPtr& data);
  void ReapWorkers(bool all);
  void CheckExist(const RequestDataPtr& data);
  void CheckUpdate(const RequestDataPtr& data);
  void CheckNetwork(const RequestDataPtr& data);
  void Download(const RequestDataPtr& data);
  void OnProgress(const RequestDataPtr& data, int64_t received);
  void OnDownloadServer(const RequestDataPtr& data, const WebCompletion& completion);
  void DownloadFailed(const RequestDataPtr& data, const std::string& message);
  void AskWhenFree(bool twoButtons, std::string text, std::function<void()> yes, std::function<void()> no);
  Routine Timeout(RequestDataPtr data, int transfer);
  Routine Ask(bool twoButtons, std::string text, std::function<void()> yes, std::function<void()> no);

  std::set<std::shared_ptr<WebClientExtension>> running_;
  bool started_ = false;

  // ---- query state ----
  std::map<std::string, std::string> APIs_;
  std::map<std::string, OptText> UpdateDate_;
  std::map<std::string, std::shared_ptr<ContentEntity>> InfoDatas_;
  std::map<std::string, std::shared_ptr<ContentEntity>> Previews_;
  NoticeList Notifications_;
  OptText NotificationUpdate_;
  OptText ServerDateTime_;
  std::vector<int> ClientIdList_;

  // ---- download state ----
  std::shared_ptr<ThreadQueue> ThreadList_ = std::make_shared<ThreadQueue>();
  DownloadingData Downloading_;
  std::list<Worker> workers_;
};

}  // namespace arstage
