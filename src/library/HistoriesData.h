#pragma once
// The in-memory history store and its file, "MetaData.txt" at the top of the data
// directory. Entries are kept per content kind ("marker_condition",
// "markerless_condition") in the order they were first recorded; an entry is never
// removed, only marked deleted (its files gone), so a later recording revives the same
// object.
//
// Files are deleted only through the paths the entries hold, and only when such a path
// lies in a folder below the data directory: a hand-edited or damaged file can point
// anywhere, and the history never deletes outside the cache.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "library/History.h"
#include "server/OrderedMap.h"

namespace arstage {

class HistoriesData {
 public:
  using Entries = OrderedMap<std::string, std::shared_ptr<History>>;
  static constexpr const char FILE_NAME[] = "MetaData.txt";

  // The store of the current data directory, loaded from its file.
  HistoriesData();
  // The store of the given file (its folder is taken as the data directory).
  explicit HistoriesData(std::string filePath);

  std::string path;
  OrderedMap<std::string, std::string> mImages;  // tracker name -> item code
  std::map<std::string, Entries> meta;           // kind -> code -> entry

  // The entry of a code; a kind or code that is not present throws std::out_of_range.
  const std::shared_ptr<History>& Get(const std::string& type, const std::string& code) const;
  void Set(const std::string& type, const std::string& code, std::shared_ptr<History> value);
  // The entries of a kind; an unknown kind throws std::out_of_range.
  Entries& operator[](const std::string& type);
  const Entries& operator[](const std::string& type) const;
  // The entry or null (also for an unknown kind).
  std::shared_ptr<History> Find(const std::string& type, const std::string& code) const;

  // Insert or replace, then remember the entry's tracker name.
  void Add(const std::string& type, const std::string& code, std::shared_ptr<History> value);
  void AddImageCode(const OptText& imageCode, const std::string& code);
  OptText GetCode(const std::string& imageCode) const;
  // Empties both kinds (and the tracker names).
  void Clear();

  // Writes every entry that is not a preview, replacing the file atomically. False when
  // it could not be written (the old file stays as it was).
  bool Save();
  // Deletes the entry's list image and its content files, and marks it deleted.
  void DeleteAll(const std::string& type, const std::string& code);
  // Deletes the entry's content and interactive files that no other live entry of the
  // kind uses, and its marker-set file. The entry itself is unchanged.
  void DeleteContent(const std::string& type, const std::string& code);
  // Some other live entry of the kind uses that content code (as its content or in its
  // interactive sequence).
  bool ExistReferrence(const std::string& type, const std::string& code, const OptText& content_code) const;

  // Whether the history may delete the file at path: below a folder of the data directory.
  bool IsDeletable(const std::string& filePath) const;

 private:
  void Load();
  void KeepAside(const std::string& why);
  // Deletes a cache file when it exists; false on a failure to delete.
  bool RemoveFile(const std::string& filePath);

  // Set when a damaged file could not be kept aside: saving would destroy it.
  bool saveBlocked_ = false;
};

}  // namespace arstage
