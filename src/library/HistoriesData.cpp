/*
 * Holds the history in memory, one table per kind, and removes the cached files its entries name.
 * Construction creates the tables and loads the file; later changes to entries reach that file
 * only through Save. A second table, filled by Load and Add, leads from image codes to item codes.
 * Deletion runs from DeleteAll through DeleteContent to RemoveFile, where IsDeletable confines it
 * to folders below the data directory, while ExistReferrence holds back content that another live
 * entry of the kind uses.
 */
#include "library/HistoriesData.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {
// The client id of a marker-set file: its file name without extension, in decimal.
std::optional<int> ClientIdOf(const std::string& markerPath) {
  const std::string stem = fs::path(markerPath).stem().string();
  int id = 0;
  auto r = std::from_chars(stem.data(), stem.data() + stem.size(), id);
  // The number must fill the whole stem: "12.dat" gives 12, while "12a.dat" or a value too large
  // for int gives none.
  if (stem.empty() || r.ec != std::errc() || r.ptr != stem.data() + stem.size()) return std::nullopt;
  return id;
}

// A path without "." and ".." elements and without a trailing separator.
fs::path Normal(const fs::path& p) {
  // A trailing separator shows up as an empty last element, so "/data/files/" would have one
  // element more than "/data/files" and upset the comparison in IsDeletable.
  fs::path out;
  for (const auto& part : p.lexically_normal())
    if (!part.empty()) out /= part;
  return out;
}
}  // namespace

HistoriesData::HistoriesData() : HistoriesData((fs::path(Application::persistentDataPath()) / FILE_NAME).string()) {}

HistoriesData::HistoriesData(std::string filePath) : path(std::move(filePath)) {
  // Both tables must exist before Load and Save, which index them; a missing kind would make Save
  // throw.
  meta[MarkerType::MARKER];
  meta[MarkerType::MARKERLESS];
  Load();
}

void HistoriesData::Load() {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  std::string text;
  // A file that can't be read or decoded is moved away before the store goes on empty, or the next
  // Save would overwrite it.
  if (!ReadWholeFile(path, text)) {
    KeepAside("it cannot be read");
    return;
  }
  Histories histories;
  std::string error;
  std::vector<std::string> skipped;
  // Only a failure of the whole text ends up here; single entries that were left out are listed in
  // skipped and the others still load.
  if (!DecodeHistories(text, histories, &error, &skipped)) {
    KeepAside(error);
    return;
  }
  for (const auto& why : skipped) Debug::LogWarning("History entry left out: " + why);

  std::vector<int> clients;
  Entries& markers = meta[MarkerType::MARKER];
  for (auto& h : histories.markers) {
    // Copied first, because h is moved into the table below and these values are needed
    // afterwards.
    const std::string code = h->code;
    const OptText imageCode = h->imageCode;
    const std::string markerPath = h->markerPath;
    // A duplicate adds neither its image code nor its client id.
    if (!markers.Add(code, std::move(h))) {
      Debug::LogWarning("History entry " + code + " appears twice; the first one is kept");
      continue;
    }
    AddImageCode(imageCode, code);
    if (markerPath.empty()) continue;
    if (auto id = ClientIdOf(markerPath)) {
      clients.push_back(*id);
    } else {
      Debug::LogWarning("History entry " + code + ": marker set " + markerPath +
                        " is not named by a client id; its client is not added to the client list");
    }
  }
  Entries& markerlesses = meta[MarkerType::MARKERLESS];
  for (auto& h : histories.markerlesses) {
    const std::string code = h->code;
    if (!markerlesses.Add(code, std::move(h)))
      Debug::LogWarning("History entry " + code + " appears twice; the first one is kept");
  }
  if (clients.empty()) return;
  // The entries are loaded by now whether or not the client exists; only the handover of ids
  // depends on it.
  if (Request::Instance) {
    Request::AddClientIdToList(clients);
  } else {
    Debug::LogWarning("No content-server client: the history's clients are not added to the client list");
  }
}

// Takes the first free name, so earlier damaged files are kept: with ".bad" and ".bad.1" present,
// this one becomes ".bad.2". The search ends at ".bad.999".
void HistoriesData::KeepAside(const std::string& why) {
  std::error_code ec;
  std::string aside = path + ".bad";
  for (int i = 1; fs::exists(aside, ec) && i < 1000; ++i) aside = path + ".bad." + std::to_string(i);
  fs::rename(path, aside, ec);
  if (ec) {
    // The damaged file is still at path, and a save would replace it, so Save refuses for as long
    // as this store lives.
    saveBlocked_ = true;
    Debug::LogError("History file " + path + " is damaged (" + why + ") and cannot be kept aside (" + ec.message() +
                    "); the history starts empty and is not saved this run");
  } else {
    Debug::LogError("History file " + path + " is damaged (" + why + "); kept as " + aside +
                    ", the history starts empty");
  }
}

// For callers that know the entry exists: an unknown kind throws here, where Find gives null.
const std::shared_ptr<History>& HistoriesData::Get(const std::string& type, const std::string& code) const {
  return (*this)[type].At(code);
}

// Leaves the image codes alone; Add is the call that updates both tables.
void HistoriesData::Set(const std::string& type, const std::string& code, std::shared_ptr<History> value) {
  (*this)[type].InsertOrReplace(code, std::move(value));
}

// Unlike the map's own operator[], this throws for an unknown kind instead of creating a table
// that Save would not write.
HistoriesData::Entries& HistoriesData::operator[](const std::string& type) {
  auto it = meta.find(type);
  if (it == meta.end()) throw std::out_of_range("no history of kind " + type);
  return it->second;
}

const HistoriesData::Entries& HistoriesData::operator[](const std::string& type) const {
  auto it = meta.find(type);
  if (it == meta.end()) throw std::out_of_range("no history of kind " + type);
  return it->second;
}

// The returned pointer shares ownership, so the entry stays valid for the caller even if it is
// replaced in the table meanwhile.
std::shared_ptr<History> HistoriesData::Find(const std::string& type, const std::string& code) const {
  auto it = meta.find(type);
  if (it == meta.end()) return nullptr;
  const auto* h = it->second.Find(code);
  return h ? *h : nullptr;
}

void HistoriesData::Add(const std::string& type, const std::string& code, std::shared_ptr<History> value) {
  // Read before value is moved into Set.
  const OptText imageCode = value ? value->imageCode : std::nullopt;
  Set(type, code, std::move(value));
  AddImageCode(imageCode, code);
}

// When two items carry the same image code, the one added last wins. DeleteAll doesn't touch this
// table, so a deleted item's image code still leads to its code.
void HistoriesData::AddImageCode(const OptText& imageCode, const std::string& code) {
  if (!imageCode || imageCode->empty()) return;
  mImages.InsertOrReplace(*imageCode, code);
}

OptText HistoriesData::GetCode(const std::string& imageCode) const {
  const std::string* code = mImages.Find(imageCode);
  return code ? OptText(*code) : std::nullopt;
}

// Empties the tables but keeps their kinds, so indexing by kind still works. The file stays
// unchanged until Save.
void HistoriesData::Clear() {
  for (auto& [type, entries] : meta) entries.clear();
  mImages.clear();
}

bool HistoriesData::Save() {
  if (saveBlocked_) {
    Debug::LogWarning("History not saved: the damaged file at " + path + " is still in its place");
    return false;
  }
  Histories histories;
  // Preview entries last for this run only. Entries marked deleted are not filtered out.
  for (const auto& [code, h] : (*this)[MarkerType::MARKER])
    if (h && !h->isPreview) histories.markers.push_back(h);
  for (const auto& [code, h] : (*this)[MarkerType::MARKERLESS])
    if (h && !h->isPreview) histories.markerlesses.push_back(h);
  std::string error;
  if (!WriteFileAtomically(path, EncodeHistories(histories), &error)) {
    Debug::LogError("History file " + path + " cannot be written: " + error);
    return false;
  }
  return true;
}

bool HistoriesData::IsDeletable(const std::string& filePath) const {
  if (filePath.empty()) return false;
  const fs::path p(filePath);
  // A relative path would depend on the working directory.
  if (!p.is_absolute()) return false;
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  // Resolves links and ".." in both folders, so a folder reached through a link is judged by where
  // it really lies.
  const fs::path root = Normal(fs::weakly_canonical(fs::path(path).parent_path(), ec));
  if (ec || root.empty()) return false;
  // Only the folder is resolved, not the file name, because removing a link deletes the link and
  // not its target.
  const fs::path folder = Normal(fs::weakly_canonical(p.parent_path(), ec));
  if (ec) return false;
  // The folder must lie strictly below the data directory: the files at its top (this
  // history, the preferences, the stamp-rally file) are never the cache's.
  auto r = root.begin(), f = folder.begin();
  // Compares whole elements. With the history in /data/app, /data/app/cache/a.png passes,
  // /data/app/b.png fails because nothing is left after the root, and /data/app2/c/a.png fails at
  // "app2", which a plain text prefix would have let through.
  for (; r != root.end(); ++r, ++f)
    if (f == folder.end() || *r != *f) return false;
  return f != folder.end();
}

// True means that nothing failed, not that the file is gone: paths it declines also give true, so
// callers carry on with their next file. False comes only from an error of the removal itself.
bool HistoriesData::RemoveFile(const std::string& filePath) {
  if (filePath.empty()) return true;
  std::error_code ec;
  // Looks at the link itself, so a link whose target is gone still counts as present and can be
  // removed.
  const fs::file_status st = fs::symlink_status(filePath, ec);
  if (ec || !fs::exists(st)) return true;  // nothing there: nothing to delete
  if (!IsDeletable(filePath)) {
    Debug::LogWarning("History keeps " + filePath + ": it is not a cache file of the data directory");
    return true;
  }
  // fs::remove would also delete an empty directory, hence this test.
  if (!fs::is_regular_file(st) && !fs::is_symlink(st)) {
    Debug::LogWarning("History keeps " + filePath + ": it is not a file");
    return true;
  }
  // A file that vanished in the meantime gives false without an error, which counts as done.
  if (!fs::remove(filePath, ec) && ec) return false;
  return true;
}

// Searches both the pick and the interactive sequence of the other live entries of this kind. If A
// and B hold the same content, deleting A keeps the file; deleting B afterwards removes it, since
// A is then marked deleted.
bool HistoriesData::ExistReferrence(const std::string& type, const std::string& code,
                                    const OptText& content_code) const {
  auto it = meta.find(type);
  if (it == meta.end()) return false;
  for (const auto& [otherCode, h] : it->second) {
    if (!h || otherCode == code || h->isDeleted) continue;
    if (h->contentData && h->contentData->ContentCode == content_code) return true;
    if (h->interactiveData)
      for (const auto& c : *h->interactiveData)
        if (c && c->ContentCode == content_code) return true;
  }
  return false;
}

// The entry stays in its table with isDeleted set, so it can still be found and later revived. The
// mark is set even when a file could not be removed; saving is left to the caller.
void HistoriesData::DeleteAll(const std::string& type, const std::string& code) {
  std::shared_ptr<History> h = Find(type, code);
  if (!h) {
    Debug::LogWarning("No history entry " + code + " of kind " + type + " to delete");
    return;
  }
  if (!RemoveFile(h->thumbnailPath)) Debug::LogWarning("Thumbnail path does not exist");
  DeleteContent(type, code);
  h->isDeleted = true;
}

void HistoriesData::DeleteContent(const std::string& type, const std::string& code) {
  std::shared_ptr<History> h = Find(type, code);
  if (!h) return;
  [&] {
    // A failure ends the content part; the marker set below is tried all the same.
    if (!h->contentData) {
      Debug::LogWarning("Content path does not exist");
      return;
    }
    // A content still in use skips RemoveFile and is no failure, so the sequence below is handled
    // all the same.
    if (!ExistReferrence(type, code, h->contentData->ContentCode) && !RemoveFile(h->contentPath)) {
      Debug::LogWarning("Content path does not exist");
      return;
    }
    if (!h->interactiveData) return;
    for (const auto& c : *h->interactiveData) {
      // A link content of the sequence has no file.
      if (!c || !c->Content || !c->Content->Link) continue;
      if (ExistReferrence(type, code, c->ContentCode)) continue;
      const auto& link = *c->Content->Link;
      // Contents of the sequence have no stored path, so theirs is rebuilt from the link; one
      // without a path is passed over.
      auto file = Request::GetPath(c->ContentCode, link.Type, link.Format, c->Content->Extension);
      if (file && !RemoveFile(*file)) {
        Debug::LogWarning("Content path does not exist");
        return;
      }
    }
  }();
  // An entry without a marker set has an empty markerPath, which RemoveFile accepts as done.
  if (!RemoveFile(h->markerPath)) Debug::LogWarning("Marker path does not exist");
}

}  // namespace arstage
