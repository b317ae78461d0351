#pragma once
// The history of played items, per content kind: what the content browser lists, what
// the marker screen replays without the server, and where a random pick is kept until
// its re-roll time. It decides which cached files may go, keeps at most LIMIT live
// entries per kind and follows the server's list (items gone, availability ended).
//
// An app-wide component of the start-up scene; main thread only. Every change made
// through UpdateHistory, RecordData, UpdateHistories and DeleteAll is saved at once;
// DeleteContent changes files only and saves nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/DateTime.h"
#include "library/HistoriesData.h"
#include "shell/Singleton.h"

namespace arstage {

class ContentEntity;

class ContentManager : public Singleton<ContentManager> {
 public:
  // Live entries kept per kind.
  static constexpr size_t LIMIT = 30;

  std::unique_ptr<HistoriesData> m_historyData;

  // The entry, deleted or not; null when there is none.
  std::shared_ptr<History> GetHistory(const std::string& type, const std::string& code);
  bool IsHistoryExist(const std::string& type, const std::string& code);

  // The item's content was (re)chosen at server time date.
  void UpdateHistory(const std::string& type, const DateTime& date, const std::string& markerPath,
                     const std::shared_ptr<MainInfoData>& infoData, const std::shared_ptr<ContentData>& contentData,
                     bool isStamp);
  // Creates or overwrites the item's entry from server data, dated now (server time).
  void RecordData(const std::string& type, const std::string& markerPath, const std::shared_ptr<MainInfoData>& infoData,
                  const std::shared_ptr<ContentData>& contentData, bool isStamp);
  // Fills an entry from server data; dateTime is a file time.
  void SetHistory(History& history, const std::string& markerPath, const MainInfoData& infoData,
                  const std::shared_ptr<ContentData>& contentData, int64_t dateTime, bool isDeleted, bool isPreview,
                  bool isStamp);

  // Entries not deleted (and, with exceptStamp, not stamps), in store order.
  std::vector<std::shared_ptr<History>> GetAvailableHistories(const std::string& type, bool exceptStamp);
  // Follows a fresh server list of the kind: entries refreshed, items gone deleted,
  // contents whose availability ended removed from the cache. Null does nothing.
  void UpdateHistories(const std::string& type, const std::shared_ptr<ContentEntity>& newData);
  // Deletes the oldest live entries until at most LIMIT are left (not saved here).
  void DeleteLimit(const std::string& type);

  // The cache path of the entry's content file when that file exists, else null.
  OptText GetHistoryFilePath(const std::string& type, const std::string& code);
  // The entry's content may not stay in the cache once shown (its Info.SaveFlag is off).
  bool IsHistoryShouldDelete(const std::string& type, const std::string& code);
  void DeleteAll(const std::string& type, const std::string& code);
  void DeleteContent(const std::string& type, const std::string& code);
  OptText GetExistImageCode(const std::string& imageCode);

  // Deletes everything in the data directory and starts an empty store.
  void Clear();

  // The store, created on first use when the component has not started yet.
  HistoriesData& Data();

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
