/*
 * Unpacks the file link of a server record into the arguments of ContentCache::CheckSum, which
 * does the cache check and the transfer. A sequence reports through one RequestEventArgs, the job:
 * LoadContent creates and registers it, and LoadChildContent requests one file at a time, with
 * each Finished handler starting the next. The job passes on the events of the single requests,
 * with progress counted over the summed file sizes. List images and marker sets are looked up in
 * lists that ContentLists has already stored, so those have to be loaded first.
 */
#include "server/client/FileRequests.h"

#include "engine/Debug.h"
#include "server/ContentEntity.h"
#include "server/MarkerEntity.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/ContentCache.h"
#include "server/client/ContentLists.h"

namespace arstage {

// The request runs under code, which the files of a sequence share, while the record's own
// ContentCode is passed as the file name.
RequestEventArgsPtr FileRequests::ContentRequest(const std::string& code, const std::shared_ptr<ContentData>& content,
                                                 bool isShowDialogUpdate) {
  if (!content || !content->Content || !content->Content->Link) {
    const std::string why = !content            ? "no content"
                            : !content->Content ? "the content has no file"
                                                : "the file has no link";
    Debug::LogWarning("Content request " + code + ": " + why);
    // Without a type and format the request is refused and fails on a later frame.
    return cache_.CheckSum(code, content ? content->ContentCode : std::nullopt, std::nullopt, 0, std::nullopt,
                           std::nullopt, std::nullopt, 0, false, ContentCache::WaitTime(), 0);
  }
  const FileLink& f = *content->Content;
  return cache_.CheckSum(code, content->ContentCode, f.Extension, f.Link->Id, f.Link->Type, f.Link->Format, f.Checksum,
                         f.FileBytes, isShowDialogUpdate, ContentCache::WaitTime(), 0);
}

// A missing interactiveData gives a plain request; an empty list still gives a sequence, of one
// file. isShowDialogUpdate only reaches the plain request, since LoadChildContent passes false for
// its files.
RequestEventArgsPtr FileRequests::LoadContent(const std::string& code, const std::shared_ptr<ContentData>& contentData,
                                              const ContentList& interactiveData, bool isShowDialogUpdate) {
  Debug::Log(contentData ? "no null : " + contentData->ContentName.value_or("") +
                               " code :" + contentData->ContentCode.value_or("")
                         : std::string("null"));
  if (!interactiveData) {
    Debug::Log("interactive null");
    return ContentRequest(code, contentData, isShowDialogUpdate);
  }
  Debug::Log("no null : " + std::to_string(interactiveData->size()));
  DownloadingData& registry = cache_.Downloading();
  // A second call for a code whose sequence is registered gets the same job back, so both callers
  // attach to one set of callbacks.
  if (RequestEventArgsPtr running = registry[code]) return running;
  auto job = std::make_shared<RequestEventArgs>();
  // Cannot fail: the code was just found free.
  (void)registry.AddInteractive(code, job);
  // Follow-ups that carry a Url are left out. The main content goes last, so the request handed to
  // the job's Finished event is its own; if it is null, ContentRequest refuses it when its turn
  // comes.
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

// An index past the end returns without raising an event. Only Finished starts the next file, so
// an error or a cancellation ends the chain.
void FileRequests::LoadChildContent(const std::string& code, const RequestEventArgsPtr& events,
                                    const std::vector<std::shared_ptr<ContentData>>& contents, int64_t maxBytes,
                                    size_t index, int64_t loadedSize) {
  if (index >= contents.size()) return;
  // The handlers run after this call has returned, so they share ownership of a copy of the list
  // and do not refer to the caller's vector.
  auto shared = std::make_shared<const std::vector<std::shared_ptr<ContentData>>>(contents);
  RequestEventArgsPtr r = ContentRequest(code, contents[index], false);
  // Each handler reads the job's callbacks when it runs: a caller may replace them.
  r->Error.Add(
      [events](const RequestDataPtr& d, WebExceptionStatus s, const std::string& m) { events->Error.Raise(d, s, m); });
  r->NetworkCancelled.Add([events](const RequestDataPtr& d) { events->NetworkCancelled.Raise(d); });
  // The file's own total is ignored. With files of 300 and 700 bytes, 200 bytes received of the
  // second are reported as 500 of 1000.
  r->ProgressChanged.Add(
      [events, loadedSize, maxBytes](const std::string& type, const std::string& c, int64_t received, int64_t) {
        events->ProgressChanged.Raise(type, c, received + loadedSize, maxBytes);
      });
  r->Finished.Add([this, events, shared, code, index, loadedSize, maxBytes](const RequestDataPtr& d) {
    const int64_t loaded = loadedSize + d->Size;
    Debug::Log(std::to_string(shared->size()));
    // The closing progress event comes before Finished, so listeners see the final byte count
    // first.
    if (index + 1 >= shared->size()) {
      events->ProgressChanged.Raise(d->Type, d->Code, loaded, maxBytes);
      events->Finished.Raise(d);
      cache_.Downloading().FinishedInteractiveLoading(code);
    } else {
      // The next file may have the same format and code and so the same registry key. The finished
      // entry has to go before that file is requested.
      cache_.Downloading().Remove(d->Format, d->Code, d);
      LoadChildContent(code, events, *shared, maxBytes, index + 1, loaded);
    }
  });
}

// An entry without a Link still yields a request, but with no type and format, so it is refused
// and reports its failure through the callbacks.
RequestEventArgsPtr FileRequests::LoadThumbnail(const std::string& type, const std::string& code) {
  auto list = lists_.StoredList(type);
  if (!list) return nullptr;
  const auto* found = list->m_FileLinkDatas.Find(code);
  if (!found || !*found) return nullptr;
  const FileLink& f = **found;
  const OptText linkType = f.Link ? f.Link->Type : std::nullopt;
  const OptText linkFormat = f.Link ? f.Link->Format : std::nullopt;
  return cache_.CheckSum(code, code, f.Extension, f.Link ? f.Link->Id : 0, linkType, linkFormat, f.Checksum,
                         f.FileBytes, false, ContentCache::WaitTime(), 3);
}

Result<RequestEventArgsPtr> FileRequests::LoadMarker(int clientId, bool isStamp) {
  // The cast also yields null when the stored list is of another kind, which is then reported as
  // not found too.
  auto list = std::dynamic_pointer_cast<MarkerEntity>(lists_.StoredList(MarkerType::MARKER));
  if (!list) return Error(Error::Kind::NotFound, "LoadMarker: no marker list has been stored yet");
  const auto& clients = isStamp ? list->StampClients : list->MarkerClients;
  const MarkerDataInfo* d = clients.Find(clientId);
  if (!d) return RequestEventArgsPtr();
  const std::string i = std::to_string(clientId);
  // The client id as decimal text is both code and name: client 42 is requested as "42".
  return cache_.CheckSum(i, i, d->Extension, d->ClientId, d->LinkType, d->LinkFormat, d->Checksum, d->Bytes, false,
                         ContentCache::WaitTime(), 3);
}

}  // namespace arstage
