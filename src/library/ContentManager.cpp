/*
 * Keeps the stored entries of played items in step with what the app plays and what the server
 * offers. New entries and server refreshes pass through SetHistory, which maps server data onto a
 * History object; the store then files it, DeleteLimit trims the kind and Save writes the file.
 * Entries are shared pointers, so a change made through a pointer from GetHistory or
 * GetAvailableHistories changes the store itself. Creation and end dates come from server texts,
 * while lastScanDate comes from the device clock.
 */
#include "library/ContentManager.h"

#include <filesystem>
#include <system_error>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "library/ContentHelper.h"
#include "library/FileTime.h"
#include "server/ContentEntity.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {
// A missing file, a missing link or a link for which Request gives no path ends as an empty
// string, which the store's RemoveFile takes as nothing to delete.
std::string PathOf(const OptText& name, const std::shared_ptr<FileLink>& file) {
  if (!file || !file->Link) return {};
  return Request::GetPath(name, file->Link->Type, file->Link->Format, file->Extension).value_or("");
}

std::string ContentPathOf(const std::shared_ptr<ContentData>& content) {
  return content ? PathOf(content->ContentCode, content->Content) : std::string();
}

// The server's offer of the content an entry holds: by file id, or by content code for
// a link content, which has no file id.
std::shared_ptr<ContentData> OfferedContent(const ContentEntity& list, const std::string& code,
                                            const std::shared_ptr<ContentData>& held) {
  // An entry without a pick gets the same answer as a pick no longer offered, so UpdateHistories
  // treats both alike.
  if (!held) return nullptr;
  if (held->Content && held->Content->Link) return list(code, held->Content->Link->Id);
  const auto& item = list[code];
  if (!item || !item->ContentData) return nullptr;
  for (const auto& c : *item->ContentData)
    if (c && IsSameContent(*c, *held)) return c;
  return nullptr;
}

// Read as local time, just as SetHistory reads end dates, so that the two file times can be
// compared directly.
int64_t ServerNow() { return FileTime::FromLocal(ContentHelper::ParseDate(Request::ServerDateTime())); }
}  // namespace

// Reads the history file at start-up; when an earlier call to Data() has done so already, nothing
// more happens.
void ContentManager::Start() { Data(); }

// The first call reads the history file, because the HistoriesData constructor loads it. Don't
// keep the reference across Clear, which destroys this store and builds another.
HistoriesData& ContentManager::Data() {
  if (!m_historyData) m_historyData = std::make_unique<HistoriesData>();
  return *m_historyData;
}

std::shared_ptr<History> ContentManager::GetHistory(const std::string& type, const std::string& code) {
  return Data().Find(type, code);
}

// An entry marked deleted counts as existing, since the lookup doesn't test isDeleted.
bool ContentManager::IsHistoryExist(const std::string& type, const std::string& code) {
  return GetHistory(type, code) != nullptr;
}

// Changes an existing entry in place and leaves a missing one to RecordData. markerPath and
// isStamp serve that fallback only: an existing entry keeps its own values, as it does its name,
// size and end date.
void ContentManager::UpdateHistory(const std::string& type, const DateTime& date, const std::string& markerPath,
                                   const std::shared_ptr<MainInfoData>& infoData,
                                   const std::shared_ptr<ContentData>& contentData, bool isStamp) {
  if (!infoData || !infoData->Code) {
    Debug::LogError("History not updated: the item has no code");
    return;
  }
  // The store's operator[] throws for an unknown kind, and Add goes through it; this test turns
  // the exception into a log line.
  if (!Data().meta.count(type)) {
    Debug::LogError("History not updated: no history of kind " + type);
    return;
  }
  const std::string& code = *infoData->Code;
  std::shared_ptr<History> h = GetHistory(type, code);
  if (!h) {
    RecordData(type, markerPath, infoData, contentData, isStamp);
    return;
  }
  // DeleteLimit removes the lowest createDate first, so a later date here moves the entry back in
  // that queue.
  h->createDate = FileTime::FromLocal(date);
  h->lastScanDate = FileTime::Now();
  // The content path names the content's file: when another content was picked, the
  // path follows it, or a later delete would remove the old pick's file (which another
  // entry may still use) and leave the new one behind.
  if (contentData && (!h->contentData || h->contentData->ContentCode != contentData->ContentCode))
    h->contentPath = ContentPathOf(contentData);
  h->contentData = contentData;
  // Revives a deleted entry. This must precede DeleteLimit, which counts live entries only; h is
  // the stored object itself, so it is counted although Add comes later.
  h->isDeleted = false;
  DeleteLimit(type);
  Data().Add(type, code, h);
  Data().Save();
}

void ContentManager::RecordData(const std::string& type, const std::string& markerPath,
                                const std::shared_ptr<MainInfoData>& infoData,
                                const std::shared_ptr<ContentData>& contentData, bool isStamp) {
  if (!infoData || !infoData->Code) {
    Debug::LogError("History not recorded: the item has no code");
    return;
  }
  if (!Data().meta.count(type)) {
    Debug::LogError("History not recorded: no history of kind " + type);
    return;
  }
  const std::string& code = *infoData->Code;
  std::shared_ptr<History> h = GetHistory(type, code);
  // Reusing the stored object lets pointers handed out earlier see the new values.
  if (!h) h = std::make_shared<History>();
  SetHistory(*h, markerPath, *infoData, contentData, ServerNow(), false, Request::IsPreview(code, type), isStamp);
  h->lastScanDate = FileTime::Now();
  Data().Add(type, code, h);
  // h may be new, so it has to be in the store before the count: with 30 live entries, Add makes
  // 31 and one is deleted.
  DeleteLimit(type);
  Data().Save();
}

// Writes the object only; filing, trimming and saving are left to the caller. Values the server no
// longer gives are overwritten too, so an item that lost its thumbnail ends with an empty
// thumbnailPath.
void ContentManager::SetHistory(History& history, const std::string& markerPath, const MainInfoData& infoData,
                                const std::shared_ptr<ContentData>& contentData, int64_t dateTime, bool isDeleted,
                                bool isPreview, bool isStamp) {
  // 0 stands for no end, and UpdateHistories skips it in its expiry test. "2030-01-01 00:00:00"
  // becomes a file time, NoDate leaves 0 silently, and "2030/01/01" leaves 0 with a warning.
  int64_t expired = 0;
  if (infoData.Usage && infoData.Usage->End) {
    if (auto end = ContentHelper::TryParseDate(infoData.Usage->End)) {
      expired = FileTime::FromLocal(*end);
    } else if (*infoData.Usage->End != ContentHelper::NoDate) {
      // ParseDate would read it as the earliest date and expire the item at once.
      Debug::LogWarning("Item " + infoData.Code.value_or("") + ": end date \"" + *infoData.Usage->End +
                        "\" is not a date; the item is kept without an end");
    }
  }
  // The thumbnail goes by the item's code, the content by its own, so several entries can name one
  // content file; ExistReferrence in the store guards such a file on deletion.
  std::string thumbnailPath = PathOf(infoData.Code, infoData.Thumbnail);
  std::string contentPath = ContentPathOf(contentData);

  history.code = infoData.Code.value_or("");
  history.imageCode = infoData.TrackerCode;
  history.markerWidth = infoData.Width;
  history.markerHeight = infoData.Height;
  history.markerPath = markerPath;
  history.thumbnailPath = std::move(thumbnailPath);
  history.contentPath = std::move(contentPath);
  history.name = infoData.Name;
  history.createDate = dateTime;
  history.expiredDate = expired;
  history.contentData = contentData;
  history.interactiveData = infoData.InteractiveData;
  history.isDeleted = isDeleted;
  history.isPreview = isPreview;
  history.isStamp = isStamp;
  // A refresh from the server list is not a scan, so a time already set survives it.
  if (history.lastScanDate == 0) history.lastScanDate = FileTime::Now();
}

// Returns a separate list of pointers, so callers may delete or replace entries while walking
// through it.
std::vector<std::shared_ptr<History>> ContentManager::GetAvailableHistories(const std::string& type, bool exceptStamp) {
  std::vector<std::shared_ptr<History>> out;
  auto it = Data().meta.find(type);
  if (it == Data().meta.end()) return out;
  for (const auto& [code, h] : it->second)
    if (h && !h->isDeleted && !(exceptStamp && h->isStamp)) out.push_back(h);
  return out;
}

// Works in two passes: live entries are refreshed or deleted, then contents past their end date
// are removed. Preview items stay even when the list lacks them.
void ContentManager::UpdateHistories(const std::string& type, const std::shared_ptr<ContentEntity>& newData) {
  if (!newData) return;
  if (!Data().meta.count(type)) {
    Debug::LogError("History not reconciled: no history of kind " + type);
    return;
  }
  const auto* markers = dynamic_cast<const MarkerEntity*>(newData.get());
  for (const auto& h : GetAvailableHistories(type, false)) {
    // A copy, because SetHistory writes h->code while this value is still needed for Add.
    const std::string code = h->code;
    if (newData->ContainsKey(code) && (*newData)[code]) {
      const std::shared_ptr<MainInfoData>& item = (*newData)[code];
      // Settled before SetHistory runs, since DeleteContent works from the entry's old contentPath
      // and markerPath.
      std::shared_ptr<ContentData> content = OfferedContent(*newData, code, h->contentData);
      if (!content) {
        // The pick is no longer offered: its files go, the pick stays until the next draw.
        DeleteContent(type, code);
        content = h->contentData;
      }
      // The path is requested under the client id in decimal, the form HistoriesData parses back
      // from the file name on load.
      std::string markerPath;
      if (type == MarkerType::MARKER && markers)
        if (const MarkerDataInfo* set = markers->MarkerCodes.Find(code))
          markerPath = Request::GetPath(std::to_string(set->ClientId), set->LinkType, set->LinkFormat, set->Extension)
                           .value_or("");
      // createDate and isDeleted are passed back unchanged, so a refresh doesn't make an entry
      // younger for DeleteLimit.
      SetHistory(*h, markerPath, *item, content, h->createDate, h->isDeleted, Request::IsPreview(code, type),
                 h->isStamp);
      Data().Add(type, code, h);
    } else if (!Request::IsPreview(code, type)) {
      Data().DeleteAll(type, code);
    }
  }
  const int64_t now = ServerNow();
  // Walks the table itself, which is possible because DeleteContent removes files but no entries.
  // An item whose end equals the current second is not yet expired.
  for (const auto& [code, h] : Data()[type])
    if (h && h->expiredDate != 0 && h->expiredDate < now) Data().DeleteContent(type, code);
  Data().Save();
}

// Each round deletes one entry and counts again: 32 live entries take two deletions, and the third
// count returns. The loop ends only if h->code is the key the entry is stored under, because
// DeleteAll looks it up by that code.
void ContentManager::DeleteLimit(const std::string& type) {
  auto it = Data().meta.find(type);
  if (it == Data().meta.end()) return;
  for (;;) {
    size_t live = 0;
    std::shared_ptr<History> oldest;
    for (const auto& [code, h] : it->second) {
      if (!h || h->isDeleted) continue;
      ++live;
      // On equal dates the entry met first in store order stays the oldest.
      if (!oldest || h->createDate < oldest->createDate) oldest = h;
    }
    if (live <= LIMIT || !oldest) return;
    Data().DeleteAll(type, oldest->code);
  }
}

// Builds the path anew from the content's link rather than using the stored contentPath, and
// doesn't exclude deleted entries.
OptText ContentManager::GetHistoryFilePath(const std::string& type, const std::string& code) {
  std::shared_ptr<History> h = GetHistory(type, code);
  if (!h || !h->contentData || !h->contentData->Content || !h->contentData->Content->Link) {
    Debug::Log("Path does not exist");
    return std::nullopt;
  }
  const auto& file = *h->contentData->Content;
  OptText path = Request::GetPath(h->contentData->ContentCode, file.Link->Type, file.Link->Format, file.Extension);
  if (!path) {
    Debug::Log("Path does not exist");
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  return path;
}

// Missing Info counts as SaveFlag off and gives true; a missing entry or content gives false.
bool ContentManager::IsHistoryShouldDelete(const std::string& type, const std::string& code) {
  std::shared_ptr<History> h = GetHistory(type, code);
  if (!h || !h->contentData) return false;
  return !(h->contentData->Info && h->contentData->Info->SaveFlag);
}

void ContentManager::DeleteAll(const std::string& type, const std::string& code) {
  Data().DeleteAll(type, code);
  Data().Save();
}

// No field of the entry changes, so there is nothing to save.
void ContentManager::DeleteContent(const std::string& type, const std::string& code) {
  Data().DeleteContent(type, code);
}

OptText ContentManager::GetExistImageCode(const std::string& imageCode) { return Data().GetCode(imageCode); }

void ContentManager::Clear() {
  // The whole data directory goes, with the cache, the history file and every other
  // file in it. An empty one takes its place at once: the platform always provides the
  // directory, and the preference store and the cache write into it from the next change.
  const fs::path dir(Application::persistentDataPath());
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) Debug::LogWarning("Data directory " + dir.string() + " cannot be deleted: " + ec.message());
  std::error_code created;
  fs::create_directories(dir, created);
  if (created) Debug::LogWarning("Data directory " + dir.string() + " cannot be created: " + created.message());
  if (m_historyData) m_historyData->Clear();
  // Built only after the directory was emptied: the constructor reads the history file, and any
  // earlier it would load the old entries again.
  m_historyData = std::make_unique<HistoriesData>();
}

}  // namespace arstage
