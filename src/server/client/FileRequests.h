#pragma once
// The file requests callers make from server records: one content file, a content with
// its interactive follow-ups as one job (a sequence), a list image, a marker set. Each
// maps the record's file link onto ContentCache::CheckSum.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "server/client/RequestData.h"

namespace arstage {

class ContentCache;
class ContentLists;
struct ContentData;

using ContentList = std::optional<std::vector<std::shared_ptr<ContentData>>>;

class FileRequests {
 public:
  FileRequests(ContentCache& cache, ContentLists& lists) : cache_(cache), lists_(lists) {}

  RequestEventArgsPtr LoadContent(const std::string& code, const std::shared_ptr<ContentData>& contentData,
                                  const ContentList& interactiveData, bool isShowDialogUpdate);
  void LoadChildContent(const std::string& code, const RequestEventArgsPtr& events,
                        const std::vector<std::shared_ptr<ContentData>>& contents, int64_t maxBytes, size_t index,
                        int64_t loadedSize);
  // Null when the list of that kind was never loaded or the code has no list image.
  RequestEventArgsPtr LoadThumbnail(const std::string& type, const std::string& code);
  // Null when the client has no marker set (of that kind) in the stored marker list; a
  // not-found error when no marker list was stored yet.
  Result<RequestEventArgsPtr> LoadMarker(int clientId, bool isStamp);

 private:
  // A content whose file cannot be asked for is refused by the cache on a later frame.
  RequestEventArgsPtr ContentRequest(const std::string& code, const std::shared_ptr<ContentData>& content,
                                     bool isShowDialogUpdate);

  ContentCache& cache_;
  ContentLists& lists_;
};

}  // namespace arstage
