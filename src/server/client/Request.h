#pragma once
// The content-server client: one app-wide component in the start-up scene. Its static
// operations are the app's front to the server; behind them it owns three objects:
// - RequestTransport: form posts with the common fields, the version query, the
//   monitor report (RequestTransport.h);
// - ContentLists: the stored list per content kind, previews, notices, the server's
//   time and the client list (ContentLists.h);
// - ContentCache: the download manager and its cache (ContentCache.h), with the file
//   requests built from records in FileRequests.h.
// Every operation is called on the main thread and every callback runs there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Singleton.h"
#include "engine/services/WebExceptionStatus.h"
#include "server/client/ContentLists.h"
#include "server/client/DownloadingData.h"
#include "server/client/FileRequests.h"
#include "server/client/RequestData.h"
#include "server/client/RequestTransport.h"

namespace arstage {

class ContentCache;
class HttpTransport;
class WebClientExtension;

class Request : public Singleton<Request> {
 public:
  Request();
  ~Request() override;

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

  static RequestEventArgsPtr CheckSum(const std::string& code, const OptText& name, const OptText& ext, int32_t id,
                                      const OptText& type, const OptText& format, const OptText& checksum, int64_t size,
                                      bool isShowDialogUpdate, float waitTimes, int retry);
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
  // The started instance, or null when there is none.
  static Request* Self();
  static Request& Required();
  void EnsureStarted();

  // Declared in the order they depend on each other; destroyed the other way round.
  RequestTransport transport_;
  std::unique_ptr<ContentLists> lists_;
  std::unique_ptr<ContentCache> cache_;
  std::unique_ptr<FileRequests> files_;
  bool started_ = false;
};

}  // namespace arstage
