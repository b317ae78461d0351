#pragma once
// One remembered item of the history and the history file's content.
//
// The file "MetaData.txt" is JSON: {"markers": [History...], "markerlesses": [History...]},
// each History an object with the keys named as the fields below, its contentData and
// interactiveData written with the server's own record keys. Reading matches keys without
// regard to letter case, in any order; a missing key or a JSON null leaves the field at
// its default. A value of the wrong kind anywhere fails the whole read: the file is then
// not the store's, and the caller keeps it aside rather than overwriting it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerRecords.h"

namespace arstage {

struct History {
  std::string code;  // the item's code, the entry's key within its kind
  OptText name;
  OptText imageCode;  // the tracker name; null or empty for items without one
  int32_t markerWidth = 0;
  int32_t markerHeight = 0;
  // Full cache paths; empty when there is none (markerless items have no marker set,
  // an item may have no list image, a link content has no file).
  std::string markerPath;
  std::string thumbnailPath;
  std::string contentPath;
  int64_t createDate = 0;    // file time: server time when recorded or last updated
  int64_t lastScanDate = 0;  // file time: device time of the same moment
  int64_t expiredDate = 0;   // file time of Usage.End; 0 for no end
  std::shared_ptr<ContentData> contentData;
  Array<ContentData> interactiveData;
  bool isDeleted = false;
  bool isPreview = false;  // never written to the file
  bool isStamp = false;
};

struct Histories {
  std::vector<std::shared_ptr<History>> markers;       // kind "marker_condition"
  std::vector<std::shared_ptr<History>> markerlesses;  // kind "markerless_condition"
};

// Reads the file's text. Returns false with a message naming the place on anything that
// is not a history file. Whitespace only and the JSON text null read as an empty store.
// Entries without a code cannot be keyed and are left out (listed in *skipped).
bool DecodeHistories(std::string_view text, Histories& out, std::string* error = nullptr,
                     std::vector<std::string>* skipped = nullptr);
// The file's text; every entry given is written (the caller leaves previews out).
std::string EncodeHistories(const Histories& histories);

// Whether two contents are the same content of an item: by the server's file id when
// both have a file link, by content code when neither has one (a link content).
bool IsSameContent(const ContentData& a, const ContentData& b);

}  // namespace arstage
