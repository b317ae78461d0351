// The download manager and the file cache.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Guard.h"
#include "engine/Services.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/services/Md5.h"
#include "engine/services/WebClientExtension.h"
#include "engine/services/WebForm.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/Request.h"
#include "server/ContentEntity.h"
#include "server/ServerRecords.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {

// A cache file name stays well below the file system's 255-byte limit, so the
// transfer's temporary name beside it (name + ".part<pid>_<n>") fits too.
constexpr size_t kMaxFileName = 200;
constexpr double kMiB = 1048576.0;

// Names from the server become file and folder names: each must be one plain name.
bool CheckName(const char* what, const std::string& s, std::string& why) {
  // Writes the whole reason and returns false, so each test below is a single exit: an empty
  // string checked as "the name" leaves "the name is empty" in why.
  auto refuse = [&](const std::string& reason) {
    why = std::string(what) + " " + reason;
    return false;
  };
  if (s.empty()) return refuse("is empty");
  // Refused anywhere in the name, so "a..b" fails as well as "../x".
  if (s.find("..") != std::string::npos) return refuse("contains \"..\"");
  if (s == ".") return refuse("is \".\"");
  // Read as unsigned char: with a signed char the bytes of a UTF-8 name above 0x7F would be
  // negative and be taken for control characters.
  for (unsigned char c : s) {
    if (c == '/' || c == '\\') return refuse("contains a path separator");
    if (c < 0x20 || c == 0x7F) return refuse(c == 0 ? "contains a NUL character" : "contains a control character");
  }
  // The limit counts bytes, not characters: 70 characters of three bytes each make 210 and are
  // refused.
  if (s.size() > kMaxFileName) return refuse("is longer than " + std::to_string(kMaxFileName) + " bytes");
  return true;
}

// For log lines: control characters shown as \xNN, long names cut.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The test looks at the output before the next character is added, so 100 plain letters give
    // 81 letters and then the dots. An escape is added whole and is not cut in the middle.
    if (out.size() > 80) {
      out += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

std::optional<std::string> ResolvePath(const OptText& name, const OptText& type, const OptText& format, const OptText& ext,
                                       std::string& why) {
  if (!type || type->empty() || !format || format->empty()) {
    why = "the link has no type or format";
    return std::nullopt;
  }
  // A null name and an empty one differ: null stands for "stamp_data", while an empty name is
  // refused by the check that follows.
  std::string file = name ? *name : "stamp_data";
  if (!CheckName("the name", file, why)) return std::nullopt;
  // Every dot is dropped, so ".png" and "png" both end in ".png" and "tar.gz" ends in ".targz". An
  // extension that is null or only dots adds nothing.
  std::string extension;
  if (ext)
    for (char c : *ext)
      if (c != '.') extension += c;
  if (!extension.empty()) {
    if (!CheckName("the extension", extension, why)) return std::nullopt;
    file += "." + extension;
  }
  // Both parts can pass on their own and still be too long together: a name of 198 bytes with
  // "jpg" makes 202.
  if (file.size() > kMaxFileName) {
    why = "the file name is longer than " + std::to_string(kMaxFileName) + " bytes";
    return std::nullopt;
  }
  fs::path dir(Application::persistentDataPath());
  // Content files share one folder whatever their type. The type does not enter the path here, so
  // its characters are not checked.
  if (*format == FormatType::CONTENT) {
    dir /= "content";
  } else {
    if (!CheckName("the type", *type, why) || !CheckName("the format", *format, why)) return std::nullopt;
    dir = dir / *type / *format;
  }
  // With the error code, create_directories does not throw for a file system error. The path is
  // returned even when the folder could not be made.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) Debug::LogWarning("Cache folder " + dir.string() + " cannot be created: " + ec.message());
  return (dir / file).string();
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Runs the raise through Guarded, with where as its label. OnDownloadServer raises Finished
// without it, because there a handler's exception has to reach the catch that turns the download
// into a failure.
template <class... A, class... B>
void RaiseGuarded(const char* where, const Event<A...>& event, B&&... args) {
  Guarded(where, [&] { event.Raise(std::forward<B>(args)...); });
}

}  // namespace

// Built on first use and not tied to an instance, so listeners can subscribe before there is a
// component and stay subscribed after it is gone.
Event<const RequestDataPtr&, double>& Request::MarkerDownloadTimed() {
  static Event<const RequestDataPtr&, double> event;
  return event;
}

const DownloadingData* Request::Downloading() {
  Request* self = Self();
  return self ? &self->Downloading_ : nullptr;
}

size_t Request::QueuedChecks() {
  Request* self = Self();
  if (!self) return 0;
  // Worker threads of the cache check push into this queue, so even reading its size needs the
  // lock.
  std::lock_guard lock(self->ThreadList_->mutex);
  return self->ThreadList_->requests.size();
}

// ---------- cache layout ----------

std::optional<std::string> Request::GetPath(const OptText& name, const OptText& type, const OptText& format, const OptText& ext) {
  std::string why;
  auto path = ResolvePath(name, type, format, ext, why);
  if (!path && type && !type->empty() && format && !format->empty())
    Debug::LogWarning("No cache path for " + Printable(name.value_or("(null)")) + ": " + why);
  return path;
}

std::string Request::GetHashCode(const std::string& path) {
  std::string hex;
  return Md5OfFile(path, hex) ? hex : std::string();
}

// ---------- registration and the cache check ----------

RequestEventArgsPtr Request::CheckSum(const std::string& code, const OptText& name, const OptText& ext, int32_t id,
                                      const OptText& type, const OptText& format, const OptText& checksum, int64_t size,
                                      bool isShowDialogUpdate, float waitTimes, int retry) {
  Request* self = Self();
  if (!self) throw std::logic_error("there is no Request component");
  const std::string fmt = format.value_or("");
  // Format and code make up the key. While a request runs under it, the name, checksum, size and
  // retry count of a second call are ignored.
  if (RequestDataPtr existing = self->Downloading_(fmt, code)) {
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
  std::string why;
  auto path = ResolvePath(name, type, format, ext, why);
  if (!path) {
    // Never registered: nothing of it reaches the disk or the server. Its caller learns
    // it on a later frame, like every other outcome.
    data->Refused_ = "File request refused (" + fmt + " " + Printable(code) + ", name " +
                     Printable(name.value_or("(null)")) + "): " + why;
    // AddLoad is skipped, so CheckExist has to look at Refused_ before it asks whether the request
    // is registered.
    self->Enqueue(data);
    return data->Args;
  }
  data->Path = *path;
  // Registered before the check starts, because CheckExist drops a request it does not find in the
  // registry.
  self->Downloading_.AddLoad(fmt, code, data);
  self->StartCheck(data);
  return data->Args;
}

void Request::Enqueue(const RequestDataPtr& data) {
  std::lock_guard lock(ThreadList_->mutex);
  ThreadList_->requests.push_back(data);
}

// A missing file goes straight into the queue. An existing one has to be hashed, which is done on
// a worker thread so that a large file does not hold up the frame. Both ways end in the queue, and
// CheckExist decides from the two flags.
void Request::StartCheck(const RequestDataPtr& data) {
  std::error_code ec;
  if (!fs::exists(data->Path, ec)) {
    data->IsExist = false;
    data->IsModify = false;
    Enqueue(data);
    return;
  }
  // The worker gets its own copies of the queue pointer, the request and the done flag, so it does
  // not reach into this object.
  auto queue = ThreadList_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto check = [queue, data, done] {
    // Touches only its own request and the queue.
    data->IsExist = true;
    // With nothing to compare against, the cached copy cannot be shown to be current and counts as
    // changed.
    if (!data->CheckSum || data->CheckSum->empty()) {
      Debug::LogWarning("No server checksum for " + data->Path + ": it is downloaded again");
      data->IsModify = true;
    } else {
      std::string hex, why;
      if (Md5OfFile(data->Path, hex, &why)) {
        // The hash of the file is in lower case already, so only the server's text is converted.
        data->IsModify = hex != Lower(*data->CheckSum);
      } else {
        Debug::LogWarning("Cached file cannot be read (" + why + "): it is downloaded again");
        data->IsModify = true;
      }
    }
    {
      // The flags are written before the push. The lock makes them visible to the thread that
      // takes the request out, and the inner scope frees it before done is set.
      std::lock_guard lock(queue->mutex);
      queue->requests.push_back(data);
    }
    // Set as the last step, so a join after seeing it true has next to nothing to wait for.
    done->store(true);
  };
  try {
    // The std::thread constructor throws when the system cannot start a thread. The request then
    // goes on as changed, so its caller still gets an outcome.
    workers_.push_back(Worker{std::thread(check), done});
  } catch (const std::exception& e) {
    Debug::LogWarning(std::string("No worker for the cache check (") + e.what() + "): the file is downloaded again");
    data->IsExist = true;
    data->IsModify = true;
    Enqueue(data);
  }
}

// Joins and removes the workers that have finished. With all set it also waits for those still
// hashing, so the call can block for as long as the slowest file takes.
void Request::ReapWorkers(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->done->load()) {
      // Destroying a thread that is still joinable ends the program, so the join comes before the
      // erase.
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------- decisions ----------

namespace {
// Compares the object and not just the key: when a file was cancelled and asked for again, the
// same key leads to a new request, and the old one must not act in its place.
bool StillRegistered(const DownloadingData& registry, const RequestDataPtr& data) {
  return registry(data->Format, data->Code) == data;
}
}  // namespace

// Sorts a checked request: refused ends in Error, missing goes to the network test, changed goes
// to the update question first, and current ends in Finished without a transfer.
void Request::CheckExist(const RequestDataPtr& data) {
  if (data->Refused_) {
    Debug::LogError(*data->Refused_);
    // A refused request was not registered by CheckSum, so by now its key may belong to another
    // one. The request is passed with the key to tell which is meant.
    Downloading_.Remove(data->Format, data->Code, data);
    RaiseGuarded("Error", data->Args->Error, data, WebExceptionStatus::ReceiveFailure, *data->Refused_);
    return;
  }
  // Cancelled while its file was being checked: nobody waits for it any more.
  if (!StillRegistered(Downloading_, data)) return;
  if (!data->IsExist) {
    CheckNetwork(data);
  } else if (data->IsModify) {
    CheckUpdate(data);
  } else {
    // Handlers run while the request is still registered, so asking for the same file inside one
    // returns these same callbacks.
    RaiseGuarded("Finished", data->Args->Finished, data);
    Downloading_.Remove(data->Format, data->Code, data);
  }
}

// The question about changed content has one button and no callback for declining: the user can
// only confirm it. Without the dialog flag the update goes on unasked.
void Request::CheckUpdate(const RequestDataPtr& data) {
  if (!data->IsShowDialogUpdate) {
    CheckNetwork(data);
    return;
  }
  if (auto* popup = PopupScreenManager::Instance) popup->HideLoading();
  AskWhenFree(false, LocalizationManager::GetTranslation("ERROR/CONTENT_CHANGED"), [this, data] {
    // The answer may come long after the question, and the request may have been cancelled or
    // replaced in between.
    if (StillRegistered(Downloading_, data)) CheckNetwork(data);
  }, nullptr);
}

// Asks only if all four conditions hold: a content file, the setting on, a mobile connection and
// an announced size above 7 MiB. Exactly 7340032 bytes is 7.0 and does not ask; one byte more
// does.
void Request::CheckNetwork(const RequestDataPtr& data) {
  const bool ask = data->Format == FormatType::CONTENT &&
                   PlayerPrefExtension::GetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, true) &&
                   Engine::Current()->services().reachability->Reachability() == 1 &&
                   double(data->Size) / kMiB > 7.0;
  if (!ask) {
    Download(data);
    return;
  }
  AskWhenFree(
      true, LocalizationManager::GetTranslation("POPUP/INTERNET_MOBILE_CONNECTION"),
      [this, data] {
        if (StillRegistered(Downloading_, data)) Download(data);
      },
      [this, data] {
        if (!StillRegistered(Downloading_, data)) return;
        // Raised before the cancel, so handlers still find the request registered. CancelDownload
        // itself raises no event.
        RaiseGuarded("NetworkCancelled", data->Args->NetworkCancelled, data);
        CancelDownload(data->Format, data->Code);
      });
}

void Request::AskWhenFree(bool twoButtons, std::string text, std::function<void()> yes, std::function<void()> no) {
  // The callbacks are copied into the routine and not moved, because yes is still needed below if
  // the routine does not start.
  if (!StartRoutine(Ask(twoButtons, std::move(text), yes, no))) {
    Debug::LogWarning("The question cannot be shown: going on as confirmed");
    if (yes) yes();
  }
}

// A question asked while another popup is open waits for it instead of being dropped
// (a dropped question would leave its request waiting forever).
Routine Request::Ask(bool twoButtons, std::string text, std::function<void()> yes, std::function<void()> no) {
  while (true) {
    // Looked up again on each pass, since the overlay can go away while the question waits.
    PopupScreenManager* popup = PopupScreenManager::Instance;
    if (!popup) {
      Debug::LogWarning("No popup overlay for the question \"" + text + "\": going on as confirmed");
      if (yes) yes();
      co_return;
    }
    if (!popup->IsShown()) {
      if (twoButtons)
        popup->ShowOKCancel(text, yes, no);
      else
        popup->ShowMessage(text, yes);
      co_return;
    }
    // The routine is suspended here after its caller has returned, which is why it takes its text
    // and callbacks by value.
    co_await NextFrame();
  }
}

// ---------- transfer ----------

void Request::Download(const RequestDataPtr& data) {
  // Collects the reason from a refused start as well as from an exception, so both leave through
  // the one DownloadFailed call at the end.
  std::string failure;
  try {
    // Has to come before Timeout is started, which ends at its first look if the request is not in
    // m_DownloadingList.
    Downloading_.AddDownload(data->Format, data->Code, data);
    // A retry uses the same request object, so the count of the earlier transfer must be cleared.
    data->DownloadedByte = 0;
    auto client = std::make_shared<WebClientExtension>(Transport());
    data->Client = client;
    WebForm form;
    // The server expects exactly this order.
    form.Add("api_key", BuildSettings::Current().apiKey);
    form.Add("id", static_cast<long long>(data->Id));
    form.Add("type", data->Type);
    form.Add("format", data->Format);
    form.Add("platform", "android");
    data->TransferStarted_ = Time::realtimeSinceStartup();
    // The new number ends a timer left over from an earlier transfer of this request, as that one
    // still holds the old number.
    const int transfer = ++data->TransferNumber_;
    // The request owns the client and the client owns these callbacks. A shared pointer in them
    // would close a circle that keeps both alive.
    std::weak_ptr<RequestData> weak = data;
    client->DownloadProgressChanged = [this, weak](const WebProgress& p) {
      if (auto d = weak.lock()) OnProgress(d, p.BytesReceived);
    };
    client->UploadValuesCompleted = [this, weak](const WebCompletion& c) {
      if (auto d = weak.lock()) OnDownloadServer(d, c);
    };
    // Streamed into a temporary file beside the cache file, renamed over it only when
    // the whole reply arrived: the old file stays until then.
    if (!client->UploadValuesToFileAsync(APIString::GET_CONTENTS(), form, data->Path, &failure)) {
      if (failure.empty()) failure = "the transfer cannot start";
    } else {
      // Started only for a transfer that is running; the return keeps it from reaching
      // DownloadFailed.
      StartRoutine(Timeout(data, transfer));
      return;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  DownloadFailed(data, failure);
}

// The stored count is also the sign of life that Timeout looks for. Listeners get the size
// announced by the server list as the total.
void Request::OnProgress(const RequestDataPtr& data, int64_t received) {
  data->DownloadedByte = received;
  RaiseGuarded("ProgressChanged", data->Args->ProgressChanged, data->Type, data->Code, data->DownloadedByte,
               data->Size);
}

void Request::OnDownloadServer(const RequestDataPtr& data, const WebCompletion& completion) {
  // Whoever cancelled the transfer has already cleaned up and told its caller, so no event follows
  // here.
  if (completion.Cancelled) return;
  // Dropped before any handler runs, so a CancelDownload made from a handler does not cancel a
  // transfer that is already over.
  data->Client.reset();
  if (data->Format == FormatType::MARKER) {
    // Measured from the start of this transfer and raised before the success test, so a failed
    // marker transfer is timed too.
    const double ms = (Time::realtimeSinceStartup() - data->TransferStarted_) * 1000.0;
    RaiseGuarded("MarkerDownloadTimed", MarkerDownloadTimed(), data, ms);
  }
  std::string failure;
  if (!completion.Succeeded()) {
    failure = std::string(ToString(completion.Status)) + ": " +
              (completion.Error.empty() ? std::string("the transfer failed") : completion.Error);
  } else {
    try {
      // Raised unguarded on purpose: if a handler throws, for example because it cannot use the
      // file, the download counts as failed and Error follows.
      data->Args->Finished.Raise(data);
      Downloading_.Remove(data->Format, data->Code, data);
      return;
    } catch (const std::exception& e) {
      failure = std::string("Finished handler failed: ") + e.what();
    } catch (...) {
      failure = "Finished handler failed";
    }
  }
  DownloadFailed(data, failure);
}

void Request::DownloadFailed(const RequestDataPtr& data, const std::string& message) {
  // CancelDownload works by key alone, so it is called only while the key still belongs to this
  // request.
  if (StillRegistered(Downloading_, data)) CancelDownload(data->Format, data->Code);
  Downloading_.Remove(data->Format, data->Code, data);
  const std::string id = std::to_string(data->Id);
  Debug::LogError("ID: " + id + "\nTYPE: " + data->Type + "\nFORMAT :" + data->Format + "\nERROR: " + message);
  // Comes after the removal, so a handler may ask for the same file again and get a new request.
  RaiseGuarded("Error", data->Args->Error, data, WebExceptionStatus::ReceiveFailure, message);
  Get_AlertLoadingMarker("ERROR: " + id + "  , Message : " + message + " ");
}

Routine Request::Timeout(RequestDataPtr data, int transfer) {
  // Counts seconds without progress. With 15 the first pass leaves 14 and the pass 15 seconds
  // later leaves -1, which is the timeout. Any change in the byte count sets it back to the full
  // time, so a slow but moving transfer is not stopped.
  float allowance = data->WaitTimes;
  int64_t last = 0;
  while (true) {
    // Searched again after each wait, because the list may have changed and an old iterator could
    // be invalid.
    auto reg = Downloading_.m_DownloadingList.find(DownloadingData::Key(data->Format, data->Code));
    // Ends with its transfer: finished, failed, cancelled or restarted.
    if (reg == Downloading_.m_DownloadingList.end() || reg->second != data || data->TransferNumber_ != transfer ||
        allowance < 0)
      co_return;
    if (data->DownloadedByte != last) {
      last = data->DownloadedByte;
      allowance = data->WaitTimes;
    }
    allowance -= 1;
    if (allowance < 0) {
      // Retry counts further attempts: 0 allows one transfer, 3 allows up to four.
      if (data->Retry <= 0) {
        // Unregistered first, so an Error handler may ask for the file again.
        CancelDownload(data->Format, data->Code);
        RaiseGuarded("Error", data->Args->Error, data, WebExceptionStatus::Timeout, std::string());
      } else {
        --data->Retry;
        CancelDownload(data->Format, data->Code);
        // CancelDownload took the request off the registry, so it is put back before the new
        // transfer. Its callbacks stay the same, and listeners are not told about the retry.
        Downloading_.AddLoad(data->Format, data->Code, data);
        Debug::Log("re-download " + std::to_string(data->Id) + ":" + data->Type + ":" + data->Format);
        Download(data);
      }
      // Download has started a timer for the new transfer, so this one ends.
      co_return;
    }
    // Real time, so the timeout does not depend on the game's time scale.
    co_await WaitForSecondsRealtime(1.0f);
  }
}

void Request::CancelDownload(const std::string& format, const std::string& code) {
  Request* self = Self();
  if (!self) return;
  DownloadingData& registry = self->Downloading_;
  RequestDataPtr data = registry(format, code);
  if (!data) {
    // A request can be in the list of running transfers without being found by the first lookup,
    // so both are searched.
    auto it = registry.m_DownloadingList.find(DownloadingData::Key(format, code));
    if (it != registry.m_DownloadingList.end()) data = it->second;
  }
  if (!data) return;
  // Moved out of the request first, so a second cancel finds no client to stop.
  if (auto client = std::move(data->Client)) {
    // The callbacks are cleared before the cancel, so it cannot come back as a progress or
    // completion event.
    client->DownloadProgressChanged = nullptr;
    client->UploadValuesCompleted = nullptr;
    client->CancelAsync();
    // Dropping the transfer removes its temporary file; the cached file is untouched.
    client->Dispose();
  }
  registry.Remove(format, code);
}

// ---------- callers' helpers ----------

namespace {
// A request for a content whose file cannot be asked for: refused on a later frame.
RequestEventArgsPtr ContentRequest(const std::string& code, const std::shared_ptr<ContentData>& content,
                                   bool isShowDialogUpdate) {
  // Tested from the outside in, so each pointer is known to be set before the next is read through
  // it.
  if (!content || !content->Content || !content->Content->Link) {
    const std::string why =
        !content ? "no content" : !content->Content ? "the content has no file" : "the file has no link";
    Debug::LogWarning("Content request " + code + ": " + why);
    // Without a type and format the request is refused and fails on a later frame.
    return Request::CheckSum(code, content ? content->ContentCode : std::nullopt, std::nullopt, 0, std::nullopt,
                             std::nullopt, std::nullopt, 0, false, Request::WAIT_TIME_, 0);
  }
  const FileLink& f = *content->Content;
  // The registry key uses the caller's code while the file is named after the content's own code;
  // the two can differ.
  return Request::CheckSum(code, content->ContentCode, f.Extension, f.Link->Id, f.Link->Type, f.Link->Format,
                           f.Checksum, f.FileBytes, isShowDialogUpdate, Request::WAIT_TIME_, 0);
}
}  // namespace

RequestEventArgsPtr Request::LoadContent(const std::string& code, const std::shared_ptr<ContentData>& contentData,
                                         const Array<ContentData>& interactiveData, bool isShowDialogUpdate) {
  Request* self = Self();
  if (!self) throw std::logic_error("there is no Request component");
  Debug::Log(contentData ? "no null : " + contentData->ContentName.value_or("") + " code :" +
                               contentData->ContentCode.value_or("")
                         : std::string("null"));
  // Null and empty differ: null makes a plain request for the content, while an empty list still
  // makes a job with the content as its only part.
  if (!interactiveData) {
    Debug::Log("interactive null");
    return ContentRequest(code, contentData, isShowDialogUpdate);
  }
  Debug::Log("no null : " + std::to_string(interactiveData->size()));
  // A second call for a job that is already running shares its callbacks and starts nothing.
  if (RequestEventArgsPtr running = self->Downloading_[code]) return running;
  auto job = std::make_shared<RequestEventArgs>();
  self->Downloading_.AddInteractive(code, job);
  // Null entries and those with a Url are left out. The main content goes last, so the job's
  // Finished carries its request.
  std::vector<std::shared_ptr<ContentData>> list;
  for (const auto& e : *interactiveData)
    if (e && !e->Url) list.push_back(e);
  list.push_back(contentData);
  int64_t total = 0;
  for (const auto& e : list)
    if (e && e->Content) total += e->Content->FileBytes;
  LoadChildContent(code, job, list, total, 0, 0);
  return job;
}

// Loads one part and starts the next from that part's Finished handler. The events of the parts
// are passed on to the job, whose Finished is raised only after the last one.
void Request::LoadChildContent(const std::string& code, const RequestEventArgsPtr& events,
                               const std::vector<std::shared_ptr<ContentData>>& contents, int64_t maxBytes,
                               size_t index, int64_t loadedSize) {
  if (index >= contents.size()) return;
  // The handlers run after this call has returned, so they share a copy of the list instead of
  // referring to the caller's.
  auto shared = std::make_shared<const std::vector<std::shared_ptr<ContentData>>>(contents);
  RequestEventArgsPtr r = ContentRequest(code, contents[index], false);
  // Each handler reads the job's callbacks when it runs: a caller may replace them.
  r->Error.Add([events](const RequestDataPtr& d, WebExceptionStatus s, const std::string& m) {
    events->Error.Raise(d, s, m);
  });
  r->NetworkCancelled.Add([events](const RequestDataPtr& d) { events->NetworkCancelled.Raise(d); });
  // Progress is counted over the whole job: with parts of 100 and 300 bytes, 50 bytes received of
  // the second are reported as 150 of 400.
  r->ProgressChanged.Add(
      [events, loadedSize, maxBytes](const std::string& type, const std::string& c, int64_t received, int64_t) {
        events->ProgressChanged.Raise(type, c, received + loadedSize, maxBytes);
      });
  r->Finished.Add([events, shared, code, index, loadedSize, maxBytes](const RequestDataPtr& d) {
    // Adds the announced size and not the bytes received, because a part that was already in the
    // cache transfers nothing.
    const int64_t loaded = loadedSize + d->Size;
    Debug::Log(std::to_string(shared->size()));
    Request* self = Self();
    if (index + 1 >= shared->size()) {
      // A last part taken from the cache sends no progress of its own, so the final count is
      // raised before Finished.
      events->ProgressChanged.Raise(d->Type, d->Code, loaded, maxBytes);
      events->Finished.Raise(d);
      if (self) self->Downloading_.FinishedInteractiveLoading(code);
    } else {
      // The parts share the job's code, so parts of one format share a registry key too. Without
      // this removal the next CheckSum would find this finished part and return its callbacks
      // instead of loading the next one.
      if (self) self->Downloading_.Remove(d->Format, d->Code, d);
      LoadChildContent(code, events, *shared, maxBytes, index + 1, loaded);
    }
  });
}

RequestEventArgsPtr Request::LoadThumbnail(const std::string& type, const std::string& code) {
  auto list = StoredList(type);
  if (!list) return nullptr;
  const auto* found = list->m_FileLinkDatas.Find(code);
  // Covers both a code that is not in the table and an entry that holds a null pointer.
  if (!found || !*found) return nullptr;
  const FileLink& f = **found;
  // A missing link is passed on as a null type and format, which CheckSum refuses, so the caller
  // gets an Error on a later frame and not a null result.
  const OptText linkType = f.Link ? f.Link->Type : std::nullopt;
  const OptText linkFormat = f.Link ? f.Link->Format : std::nullopt;
  return CheckSum(code, code, f.Extension, f.Link ? f.Link->Id : 0, linkType, linkFormat, f.Checksum, f.FileBytes,
                  false, WAIT_TIME_, 3);
}

RequestEventArgsPtr Request::LoadMarker(int clientId, bool isStamp) {
  // The cast gives null when nothing is stored as well as when the stored list is of another
  // class; both throw.
  auto list = std::dynamic_pointer_cast<MarkerEntity>(StoredList(MarkerType::MARKER));
  if (!list) throw std::logic_error("LoadMarker: no marker list has been stored yet");
  const auto& clients = isStamp ? list->StampClients : list->MarkerClients;
  const MarkerDataInfo* d = clients.Find(clientId);
  if (!d) return nullptr;
  // The client id in decimal serves as both the key and the file name: client 42 is "42" in both.
  const std::string i = std::to_string(clientId);
  return CheckSum(i, i, d->Extension, d->ClientId, d->LinkType, d->LinkFormat, d->Checksum, d->Bytes, false,
                  WAIT_TIME_, 3);
}

RequestEventArgsPtr Request::GetEvent(const std::string& /*type*/, const std::string& format, const std::string& code) {
  Request* self = Self();
  if (!self) return nullptr;
  RequestDataPtr data = self->Downloading_(format, code);
  return data ? data->Args : nullptr;
}

bool Request::IsDownloading(const std::string& code) {
  Request* self = Self();
  // Looks at content files only: a marker set or list image loading under the same code does not
  // count unless its format is CONTENT.
  return self && self->Downloading_.IsDownloading(FormatType::CONTENT, code);
}

}  // namespace arstage
