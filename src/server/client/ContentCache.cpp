#include "server/client/ContentCache.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Guard.h"
#include "engine/PlayerPrefExtension.h"
#include "engine/PlayerPrefSetting.h"
#include "engine/Services.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/WorkerPool.h"
#include "engine/services/Md5.h"
#include "engine/services/UserPrompt.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/CacheLayout.h"
#include "server/client/RequestTransport.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1048576.0;

// The cast matters: tolower is undefined for negative char values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

template <class... A, class... B>
void RaiseGuarded(const char* where, const Event<A...>& event, B&&... args) {
  Guarded(where, [&] { event.Raise(std::forward<B>(args)...); });
}

// The cache check of a file that exists: does it differ from the server's copy? A file
// that cannot be read, or a request without a checksum, counts as changed.
bool IsModified(const RequestData& data) {
  if (!data.CheckSum || data.CheckSum->empty()) {
    Debug::LogWarning("No server checksum for " + data.Path + ": it is downloaded again");
    return true;
  }
  auto hash = ContentCache::HashOfFile(data.Path);
  if (!hash) {
    Debug::LogWarning("Cached file cannot be read (" + hash.error().message() + "): it is downloaded again");
    return true;
  }
  // Only the server's text needs lowering, as HashOfFile already gives lower-case hex; "5D41..."
  // and "5d41..." thus count as equal.
  return *hash != Lower(*data.CheckSum);
}

// Through the popup overlay; without one nothing can be asked and the download goes on.
std::shared_ptr<IUserPrompt> Prompt(const std::string& text) {
  Engine* engine = Engine::Current();
  auto prompt = engine ? engine->services().Get<IUserPrompt>() : nullptr;
  if (!prompt) Debug::LogWarning("No popup overlay for the question \"" + text + "\": going on as confirmed");
  return prompt;
}

}  // namespace

// ---------- the queue ----------

void ContentCache::CheckQueue::Push(RequestDataPtr data) {
  std::lock_guard lock(mutex);
  requests.push_back(std::move(data));
}

// Testing and taking happen under one lock. An empty queue gives null, which DrainOne takes as
// nothing to do this frame.
RequestDataPtr ContentCache::CheckQueue::Pop() {
  std::lock_guard lock(mutex);
  if (requests.empty()) return nullptr;
  RequestDataPtr data = std::move(requests.front());
  requests.pop_front();
  return data;
}

ContentCache::ContentCache(Component& owner, RequestTransport& transport) : owner_(owner), transport_(transport) {}

ContentCache::~ContentCache() { DisposeAll(); }

void ContentCache::DisposeAll() {
  // Moving the client out leaves the request without one, so the destructor does not dispose it a
  // second time after an explicit DisposeAll.
  for (auto& [key, data] : Downloading_.m_LoadingList)
    if (auto client = std::move(data->Client)) client->Dispose();
}

size_t ContentCache::QueuedChecks() const {
  std::lock_guard lock(ThreadList_->mutex);
  return ThreadList_->requests.size();
}

Event<const RequestDataPtr&, double>& ContentCache::MarkerDownloadTimed() {
  // One event for the whole process, created on first use and shared by all ContentCache objects.
  static Event<const RequestDataPtr&, double> event;
  return event;
}

Result<std::string> ContentCache::Path(const OptText& name, const OptText& type, const OptText& format,
                                       const OptText& ext) {
  return CacheLayout::Path(Application::persistentDataPath(), name, type, format, ext);
}

Result<std::string> ContentCache::HashOfFile(const std::string& path) {
  std::string hex, why;
  if (!Md5OfFile(path, hex, &why)) return IoError(why);
  return hex;
}

// ---------- registration and the cache check ----------

RequestEventArgsPtr ContentCache::CheckSum(const std::string& code, const OptText& name, const OptText& ext, int32_t id,
                                           const OptText& type, const OptText& format, const OptText& checksum,
                                           int64_t size, bool isShowDialogUpdate, float waitTimes, int retry) {
  const std::string fmt = format.value_or("");
  // Format and code together identify a request. On a match the other arguments of this call, such
  // as checksum, size and retry count, are ignored.
  if (RequestDataPtr existing = Downloading_(fmt, code)) {
    // The caller shares the running request.
    RaiseGuarded("ProgressChanged", existing->Args->ProgressChanged, existing->Type, existing->Code,
                 existing->DownloadedByte, existing->Size);
    return existing->Args;
  }
  auto data = std::make_shared<RequestData>();
  data->Args = std::make_shared<RequestEventArgs>();
  data->Code = code;
  data->CheckSum = checksum;
  data->Id = id;
  data->Type = type.value_or("");
  data->Format = fmt;
  data->Size = size;
  data->IsShowDialogUpdate = isShowDialogUpdate;
  data->WaitTimes = waitTimes;
  data->Retry = retry;
  auto path = Path(name, type, format, ext);
  if (!path) {
    // Never registered: nothing of it reaches the disk or the server. Its caller learns
    // it on a later frame, like every other outcome.
    data->Refused_ = "File request refused (" + fmt + " " + CacheLayout::Printable(code) + ", name " +
                     CacheLayout::Printable(name.value_or("(null)")) + "): " + path.error().message();
    ThreadList_->Push(data);
    return data->Args;
  }
  data->Path = *path;
  // Must come before StartCheck: CheckExist silently drops a request that is not registered.
  if (Status added = Downloading_.AddLoad(fmt, code, data); !added) {
    data->Refused_ = added.error().message();
    ThreadList_->Push(data);
    return data->Args;
  }
  StartCheck(data);
  return data->Args;
}

void ContentCache::StartCheck(const RequestDataPtr& data) {
  std::error_code ec;
  // With an error code passed in, a path that cannot be examined also counts as missing. The
  // request still goes through the queue, so the caller has its Args and can attach handlers
  // before anything is decided.
  if (!fs::exists(data->Path, ec)) {
    data->IsExist = false;
    data->IsModify = false;
    ThreadList_->Push(data);
    return;
  }
  // The job touches only its own request and the queue.
  auto queue = ThreadList_;
  // The job holds its own reference to the queue and not to this object, so it can still push its
  // result if the ContentCache is destroyed first. Both flags are written before Push takes the
  // lock, which makes them visible to the thread that pops the request.
  const bool queued = Engine::Current()->workers().Submit([queue, data] {
    data->IsExist = true;
    data->IsModify = IsModified(*data);
    queue->Push(data);
  });
  // When the pool does not take the job, the file is treated as changed rather than hashed here,
  // which would hold up the calling thread.
  if (!queued) {
    Debug::LogWarning("No worker for the cache check of " + data->Path + ": the file is downloaded again");
    data->IsExist = true;
    data->IsModify = true;
    ThreadList_->Push(data);
  }
}

// ---------- decisions ----------

void ContentCache::DrainOne() {
  // Taken under the queue's lock, decided after it is released: a decision may ask, call
  // back and queue again.
  if (RequestDataPtr data = ThreadList_->Pop()) Guarded("Request.CheckExist", [&] { CheckExist(data); });
}

// Compares the object, not just the key: if a file was cancelled and asked for again, the old
// request has the same format and code but is no longer the registered one.
bool ContentCache::StillRegistered(const RequestDataPtr& data) const {
  return Downloading_(data->Format, data->Code) == data;
}

void ContentCache::CheckExist(const RequestDataPtr& data) {
  // Comes before the registration test because a refused request was not registered; the test
  // would drop it and its caller would hear nothing.
  if (data->Refused_) {
    Debug::LogError(*data->Refused_);
    Downloading_.Remove(data->Format, data->Code, data);
    RaiseGuarded("Error", data->Args->Error, data, WebExceptionStatus::ReceiveFailure, *data->Refused_);
    return;
  }
  // Cancelled while its file was being checked: nobody waits for it any more.
  if (!StillRegistered(data)) return;
  if (!data->IsExist) {
    CheckNetwork(data);
  } else if (data->IsModify) {
    CheckUpdate(data);
  } else {
    // The cached copy matches, so Finished is raised without a transfer. The request is still
    // registered while the handlers run.
    RaiseGuarded("Finished", data->Args->Finished, data);
    Downloading_.Remove(data->Format, data->Code, data);
  }
}

void ContentCache::CheckUpdate(const RequestDataPtr& data) {
  if (!data->IsShowDialogUpdate) {
    CheckNetwork(data);
    return;
  }
  // The answer may come after the request was cancelled or replaced, so registration is tested
  // again before going on.
  auto confirmed = [this, data] {
    if (StillRegistered(data)) CheckNetwork(data);
  };
  const std::string text = LocalizationManager::GetTranslation("ERROR/CONTENT_CHANGED");
  if (auto prompt = Prompt(text)) {
    prompt->HideLoading();
    prompt->Tell(text, confirmed);
  } else {
    confirmed();
  }
}

void ContentCache::CheckNetwork(const RequestDataPtr& data) {
  // All four conditions must hold for the question to be asked. The preference counts as on when
  // it was not stored. The size must be above 7 MiB: 7340032 bytes start at once, 7340033 bytes
  // ask.
  const bool ask = data->Format == FormatType::CONTENT &&
                   PlayerPrefExtension::GetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, true) &&
                   Engine::Current()->services().reachability->Reachability() == 1 && double(data->Size) / kMiB > 7.0;
  if (!ask) {
    Download(data);
    return;
  }
  auto confirmed = [this, data] {
    if (StillRegistered(data)) Download(data);
  };
  // The handlers hear of the refusal while the request is still registered; CancelDownload raises
  // no event of its own.
  auto declined = [this, data] {
    if (!StillRegistered(data)) return;
    RaiseGuarded("NetworkCancelled", data->Args->NetworkCancelled, data);
    CancelDownload(data->Format, data->Code);
  };
  const std::string text = LocalizationManager::GetTranslation("POPUP/INTERNET_MOBILE_CONNECTION");
  if (auto prompt = Prompt(text))
    prompt->Ask(text, confirmed, declined);
  else
    confirmed();
}

// ---------- transfer ----------

void ContentCache::Download(const RequestDataPtr& data) {
  if (Status added = Downloading_.AddDownload(data->Format, data->Code, data); !added) {
    DownloadFailed(data, added.error());
    return;
  }
  data->DownloadedByte = 0;
  auto client = std::make_shared<WebClientExtension>(RequestTransport::Http());
  data->Client = client;
  // The list's size and checksum: a longer reply is cut off as it arrives, and a file of
  // another size or checksum fails instead of replacing the cached one.
  if (data->Size > 0) client->Expected.Bytes = data->Size;
  if (data->CheckSum) client->Expected.Md5 = *data->CheckSum;
  WebForm form;
  // The server expects exactly this order.
  form.Add("api_key", BuildSettings::Current().apiKey);
  form.Add("id", static_cast<long long>(data->Id));
  form.Add("type", data->Type);
  form.Add("format", data->Format);
  form.Add("platform", "android");
  data->TransferStarted_ = Time::realtimeSinceStartup();
  const int transfer = ++data->TransferNumber_;
  std::weak_ptr<RequestData> weak = data;
  client->DownloadProgressChanged = [this, weak](const WebProgress& p) {
    if (auto d = weak.lock()) OnProgress(d, p.BytesReceived);
  };
  client->UploadValuesCompleted = [this, weak](const WebCompletion& c) {
    if (auto d = weak.lock()) OnDownloadServer(d, c);
  };
  // Written into a temporary file beside the cache file and renamed over it only when
  // the whole reply arrived: the old file stays until then.
  std::string failure;
  if (!client->UploadValuesToFileAsync(APIString::GET_CONTENTS(), form, data->Path, &failure)) {
    DownloadFailed(data, TransportError(failure.empty() ? "the transfer cannot start" : failure));
    return;
  }
  owner_.StartRoutine(Timeout(data, transfer));
}

void ContentCache::OnProgress(const RequestDataPtr& data, int64_t received) {
  // Timeout watches this value to tell a slow transfer from a stalled one.
  data->DownloadedByte = received;
  RaiseGuarded("ProgressChanged", data->Args->ProgressChanged, data->Type, data->Code, data->DownloadedByte,
               data->Size);
}

void ContentCache::OnDownloadServer(const RequestDataPtr& data, const WebCompletion& completion) {
  if (completion.Cancelled) return;
  // The transfer is over, so the CancelDownload call inside DownloadFailed finds no client left to
  // cancel.
  data->Client.reset();
  if (data->Format == FormatType::MARKER) {
    // Measured before the result is looked at, so failed marker transfers are timed too. A
    // transfer from 20.0 s to 21.5 s reports 1500 ms.
    const double ms = (Time::realtimeSinceStartup() - data->TransferStarted_) * 1000.0;
    RaiseGuarded("MarkerDownloadTimed", MarkerDownloadTimed(), data, ms);
  }
  if (!completion.Succeeded()) {
    const std::string text = std::string(ToString(completion.Status)) + ": " +
                             (completion.Error.empty() ? std::string("the transfer failed") : completion.Error);
    // Only a protocol error becomes a Status error; other failures count as transport errors.
    DownloadFailed(data, completion.Status == WebExceptionStatus::ProtocolError ? Error(Error::Kind::Status, text)
                                                                                : TransportError(text));
    return;
  }
  // A Finished handler that fails makes the request fail, unlike the other callbacks.
  Error failure;
  // Raised directly and not through RaiseGuarded, so that an exception reaches the catch blocks
  // here. The request is removed only after the handlers have returned; otherwise DownloadFailed
  // does it.
  try {
    data->Args->Finished.Raise(data);
    Downloading_.Remove(data->Format, data->Code, data);
    return;
  } catch (const std::exception& e) {
    failure = Error(Error::Kind::Internal, std::string("Finished handler failed: ") + e.what());
  } catch (...) {
    failure = Error(Error::Kind::Internal, "Finished handler failed");
  }
  DownloadFailed(data, failure);
}

void ContentCache::DownloadFailed(const RequestDataPtr& data, const Error& failure) {
  // CancelDownload works by key, so without this test a late failure could stop a newer request
  // for the same file.
  if (StillRegistered(data)) CancelDownload(data->Format, data->Code);
  Downloading_.Remove(data->Format, data->Code, data);
  const std::string id = std::to_string(data->Id);
  const std::string& message = failure.message();
  Debug::LogError("ID: " + id + "\nTYPE: " + data->Type + "\nFORMAT :" + data->Format + "\nERROR: " + message);
  // Raised after the request is unregistered, so a handler can ask for the file again. The status
  // is ReceiveFailure whatever the cause; the message carries the detail.
  RaiseGuarded("Error", data->Args->Error, data, WebExceptionStatus::ReceiveFailure, message);
  // Sent for failures of any format, not just marker sets.
  transport_.AlertLoadingMarker("ERROR: " + id + "  , Message : " + message + " ");
}

float ContentCache::WaitTime() {
  const int64_t seconds = BuildSettings::Current().limits.downloadStallSeconds;
  return seconds > 0 ? float(seconds) : WAIT_TIME_;
}

Routine ContentCache::Timeout(RequestDataPtr data, int transfer) {
  // Progress is what keeps up with the slowest rate a transfer may have: a byte now and
  // then is a stall too, ended by this rule rather than by the transport's own later one.
  const int64_t minRate = std::max<int64_t>(0, BuildSettings::Current().limits.minBytesPerSecond);
  float allowance = data->WaitTimes;
  int64_t last = 0;
  int64_t quiet = 0;  // checks since the last counted progress
  while (true) {
    auto reg = Downloading_.m_DownloadingList.find(DownloadingData::Key(data->Format, data->Code));
    // Ends with its transfer: finished, failed, cancelled or restarted.
    if (reg == Downloading_.m_DownloadingList.end() || reg->second != data || data->TransferNumber_ != transfer ||
        allowance < 0)
      co_return;
    const int64_t gained = data->DownloadedByte - last;
    const bool whole = data->Size > 0 && data->DownloadedByte >= data->Size;
    if (gained > 0 && (gained >= minRate * std::max<int64_t>(1, quiet) || whole)) {
      last = data->DownloadedByte;
      allowance = data->WaitTimes;
      quiet = 0;
    }
    allowance -= 1;
    ++quiet;
    if (allowance < 0) {
      const std::string why = "the download stalled: " +
                              (minRate > 0 ? "fewer than " + std::to_string(minRate) + " bytes per second"
                                           : std::string("nothing received")) +
                              " for " + std::to_string(int64_t(data->WaitTimes)) + " seconds after " +
                              std::to_string(data->DownloadedByte) + " bytes";
      if (data->Retry <= 0) {
        Debug::LogError("ID: " + std::to_string(data->Id) + "\nTYPE: " + data->Type + "\nFORMAT :" + data->Format +
                        "\nERROR: Timeout: " + why);
        // Unregistered first, so an Error handler may ask for the file again.
        CancelDownload(data->Format, data->Code);
        RaiseGuarded("Error", data->Args->Error, data, WebExceptionStatus::Timeout, std::string());
      } else {
        --data->Retry;
        CancelDownload(data->Format, data->Code);
        if (Status added = Downloading_.AddLoad(data->Format, data->Code, data); !added) {
          DownloadFailed(data, added.error());
          co_return;
        }
        Debug::LogWarning("Timeout: " + why + " (" + std::to_string(data->Retry) + " restarts left)");
        Debug::Log("re-download " + std::to_string(data->Id) + ":" + data->Type + ":" + data->Format);
        Download(data);
      }
      co_return;
    }
    co_await WaitForSecondsRealtime(1.0f);
  }
}

void ContentCache::CancelDownload(const std::string& format, const std::string& code) {
  // The local pointer keeps the request alive until the end, even when the lists held the last
  // reference. A format and code found in neither list make the call do nothing.
  RequestDataPtr data = Downloading_(format, code);
  if (!data) {
    auto it = Downloading_.m_DownloadingList.find(DownloadingData::Key(format, code));
    if (it != Downloading_.m_DownloadingList.end()) data = it->second;
  }
  if (!data) return;
  if (auto client = std::move(data->Client)) {
    // Cleared before CancelAsync so that neither progress nor a completion of the cancelled
    // transfer reaches this object.
    client->DownloadProgressChanged = nullptr;
    client->UploadValuesCompleted = nullptr;
    client->CancelAsync();
    // Dropping the transfer removes its temporary file; the cached file is untouched.
    client->Dispose();
  }
  Downloading_.Remove(format, code);
}

RequestEventArgsPtr ContentCache::GetEvent(const std::string& format, const std::string& code) const {
  // Null when no such request is found, so callers must test the result before attaching handlers.
  RequestDataPtr data = Downloading_(format, code);
  return data ? data->Args : nullptr;
}

bool ContentCache::IsDownloading(const std::string& code) const {
  // Looks at content files only; a marker set or list image with the same code does not count.
  return Downloading_.IsDownloading(FormatType::CONTENT, code);
}

}  // namespace arstage
