#pragma once
// The download manager: every file the app shows or feeds to the tracker (marker sets,
// content files, list images) is asked for here and kept in the cache (CacheLayout.h).
//
// A request (CheckSum) answers at once with its callbacks. If the cached copy exists,
// its MD5 is compared with the server's checksum on the engine's worker pool; the
// result comes back through a locked queue that the main thread drains one request per
// frame (DrainOne). The lock only guards the queue: the decision and every callback run
// after it is released. The decision asks the user where needed (through the engine's
// prompt service), downloads the file when missing or changed, and reports the outcome.
//
// Transfers run on the transport's own thread and are written straight into a
// temporary file beside the cache file, synced and renamed over it when complete, so
// the cache never holds a partial file; progress and completion reach the main thread
// once per frame. A one-second stall timer per transfer restarts or fails a transfer
// that stops receiving.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "engine/Result.h"
#include "engine/Routine.h"
#include "server/client/DownloadingData.h"
#include "server/client/RequestData.h"

namespace arstage {

class Component;
class RequestTransport;
struct WebCompletion;

class ContentCache {
 public:
  using OptText = std::optional<std::string>;

  // owner runs the stall timers; transport sends the failure reports.
  ContentCache(Component& owner, RequestTransport& transport);
  ~ContentCache();
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  static constexpr float WAIT_TIME_ = 15.0f;
  // The stall allowance of the app's requests: the build settings' download_stall_seconds
  // limit, WAIT_TIME_ unless set.
  static float WaitTime();

  RequestEventArgsPtr CheckSum(const std::string& code, const OptText& name, const OptText& ext, int32_t id,
                               const OptText& type, const OptText& format, const OptText& checksum, int64_t size,
                               bool isShowDialogUpdate, float waitTimes, int retry);
  // One decision per frame: the oldest checked request, if any.
  void DrainOne();
  void CancelDownload(const std::string& format, const std::string& code);
  RequestEventArgsPtr GetEvent(const std::string& format, const std::string& code) const;
  bool IsDownloading(const std::string& code) const;
  // Stops every transfer; nothing more is reported.
  void DisposeAll();

  DownloadingData& Downloading() { return Downloading_; }
  size_t QueuedChecks() const;

  // The cache path of a file under the data directory (CacheLayout), creating its folders.
  static Result<std::string> Path(const OptText& name, const OptText& type, const OptText& format, const OptText& ext);
  // MD5 of a file as 32 lower-case hex characters.
  static Result<std::string> HashOfFile(const std::string& path);
  // Raised when a marker-set transfer completed, with its time in milliseconds.
  static Event<const RequestDataPtr&, double>& MarkerDownloadTimed();

 private:
  // _ThreadList: requests whose cache check is done, handed from the pool to the main thread.
  struct CheckQueue {
    std::mutex mutex;
    std::deque<RequestDataPtr> requests;
    void Push(RequestDataPtr data);
    RequestDataPtr Pop();
  };

  void StartCheck(const RequestDataPtr& data);
  void CheckExist(const RequestDataPtr& data);
  void CheckUpdate(const RequestDataPtr& data);
  void CheckNetwork(const RequestDataPtr& data);
  void Download(const RequestDataPtr& data);
  void OnProgress(const RequestDataPtr& data, int64_t received);
  void OnDownloadServer(const RequestDataPtr& data, const WebCompletion& completion);
  void DownloadFailed(const RequestDataPtr& data, const Error& failure);
  bool StillRegistered(const RequestDataPtr& data) const;
  Routine Timeout(RequestDataPtr data, int transfer);

  Component& owner_;
  RequestTransport& transport_;
  std::shared_ptr<CheckQueue> ThreadList_ = std::make_shared<CheckQueue>();
  DownloadingData Downloading_;
};

}  // namespace arstage
