/*
 * Builds the server's records and file table from a manifest and keeps them in step when a served
 * file changes. Catalog::Load parses manifest.json and hands each client to a Loader, which swaps
 * file names for links with id, checksum and size, then decodes the result into typed records and
 * preview entries. Files is keyed by type, format and id, and the links in the records carry the
 * same three values. ChangeFile relies on that: it rehashes one entry, and RefreshRecords copies
 * the new values into the matching records.
 */
#include "Catalog.h"

#include <openssl/evp.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "server/ServerJson.h"

namespace arstage::refserver {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each byte becomes two lower-case digits, high half first, so 0xA7 gives "a7" and the 16-byte
// digest gives 32 characters.
std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Hashes the file in 64 KiB pieces and then the suffix as one stream, so a 5-byte file with a
// 2-byte suffix reports size 7. If the file cannot be opened, md5 and size stay untouched.
bool Md5OfFile(const fs::path& path, const std::string& suffix, std::string& md5, int64_t& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char buf[1 << 16];
  size = 0;
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    // The last read comes up short and sets the stream's fail state, yet gcount still counts what
    // arrived, so it is hashed before the loop tests the stream. A file of 70000 bytes comes as
    // 65536 and then 4464.
    if (n > 0) {
      EVP_DigestUpdate(ctx, buf, size_t(n));
      size += n;
    }
  }
  const bool ok = in.eof();
  EVP_DigestUpdate(ctx, suffix.data(), suffix.size());
  size += int64_t(suffix.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static const char kHex[] = "0123456789abcdef";
  md5.clear();
  for (unsigned i = 0; i < len; ++i) {
    md5.push_back(kHex[digest[i] >> 4]);
    md5.push_back(kHex[digest[i] & 15]);
  }
  return ok;
}

namespace {

struct LoadError {
  std::string message;
};

class Loader {
 public:
  Loader(const fs::path& dir, Catalog& catalog) : dir_(fs::weakly_canonical(dir)), catalog_(catalog) {}

  // Resolves a manifest path; it must name a regular file inside the content
  // directory (no absolute paths, no way out through ".." or a link).
  fs::path Resolve(const std::string& rel) {
    fs::path p(rel);
    if (rel.empty() || p.is_absolute()) throw LoadError{"file path must be relative to the content directory: " + rel};
    for (const auto& part : p)
      if (part == "..") throw LoadError{"file path must not contain '..': " + rel};
    fs::path full = fs::weakly_canonical(dir_ / p);
    // The comparison goes by whole path components: with dir_ /srv/content, a file in
    // /srv/content-old differs at the last component and is refused, where a plain text prefix
    // would match.
    auto [d, f] = std::mismatch(dir_.begin(), dir_.end(), full.begin(), full.end());
    if (d != dir_.end()) throw LoadError{"file path leaves the content directory: " + rel};
    if (!fs::is_regular_file(full)) throw LoadError{"no such file: " + rel};
    return full;
  }

  // A fixedId of 0 asks for an automatic id and reuses an entry with the same path, type and
  // format. Another value becomes the id itself and must be free for that type and format. The
  // reference points into a std::map, so adding further files does not invalidate it.
  FileEntry& AddFile(const std::string& rel, const std::string& type, const std::string& format, int32_t fixedId) {
    for (auto& [key, entry] : catalog_.Files)
      if (fixedId == 0 && entry.RelativePath == rel && entry.Type == type && entry.Format == format) return entry;
    FileEntry e;
    e.Path = Resolve(rel);
    e.RelativePath = rel;
    e.Type = type;
    e.Format = format;
    // Ids need to be unique only within a type and format, so automatic id 1 for a thumbnail does
    // not collide with the marker set of client 1.
    e.Id = fixedId ? fixedId : nextId_++;
    std::string ext = e.Path.extension().string();
    e.Extension = ext.empty() ? "" : ext.substr(1);
    if (!Md5OfFile(e.Path, "", e.Md5, e.Size)) throw LoadError{"cannot read " + rel};
    if (e.Size > INT32_MAX) throw LoadError{"file too large for the protocol: " + rel};
    FileKey key{type, format, e.Id};
    if (catalog_.Files.count(key)) throw LoadError{"two files with the id " + std::to_string(e.Id) + " (" + rel + ")"};
    return catalog_.Files[key] = e;
  }

  Json FileLinkJson(const FileEntry& e) {
    return Json{{"Link", {{"Id", e.Id}, {"Type", e.Type}, {"Format", e.Format}}},
                {"Checksum", e.Md5},
                {"FileBytes", e.Size},
                {"Extension", e.Extension}};
  }

  // A text where the wire has a FileLink names a file of the directory.
  void FileRef(Json& obj, const char* key, const std::string& type, const std::string& format) {
    // A missing key or a value that is not text, such as a link already written out as an object,
    // stays as it is.
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return;
    *it = FileLinkJson(AddFile(it->get<std::string>(), type, format, 0));
  }

  void Contents(Json& item, const char* key, const std::string& kind) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_array()) return;
    for (auto& content : *it)
      if (content.is_object()) FileRef(content, "Content", kind, "content");
  }

  // Must run before Collect, which decodes the items: the file names have to be links by then.
  // Entries that are not objects are passed over here.
  void Items(Json& list, const std::string& kind) {
    if (!list.is_array()) return;
    for (auto& item : list) {
      if (!item.is_object()) continue;
      FileRef(item, "Thumbnail", kind, "thumbnail");
      Contents(item, "ContentData", kind);
      Contents(item, "InteractiveData", kind);
    }
  }

  // Removes preview-only items from a list, remembering every item for previews.
  void Collect(Json& list, int32_t clientId, const std::string& kind, const std::string& array) {
    if (!list.is_array()) return;
    Json kept = Json::array();
    for (auto& item : list) {
      bool previewOnly = item.is_object() && item.value("PreviewOnly", false);
      auto decoded = ServerJson::Decode<MainInfoData>(item.dump());
      if (!decoded)
        throw LoadError{"client " + std::to_string(clientId) + " " + array + ": " + decoded.error().message()};
      // Previews are looked up by code, so an item without one is not remembered. The entry waits
      // in pending_ because the record it should share does not exist until Client has decoded the
      // whole client.
      if (*decoded && (*decoded)->Code) pending_.push_back({clientId, kind, array, *decoded, previewOnly, item});
      if (!previewOnly) kept.push_back(item);
    }
    list = std::move(kept);
  }

  void Client(Json& c) {
    if (!c.is_object()) throw LoadError{"every entry of Clients must be an object"};
    const int32_t id = c.value("ClientId", 0);
    if (id <= 0) throw LoadError{"every client needs a positive ClientId"};
    const std::string marker = "marker_condition", markerless = "markerless_condition";
    Json out = {{"ClientId", id}};
    if (c.contains("MarkerSet") || c.contains("Markers")) {
      Json md = Json::object();
      if (c.contains("MarkerSet") && c["MarkerSet"].is_string()) {
        // The marker set takes the client's id as its file id, so two clients with the same
        // ClientId and a marker set each fail as a duplicate.
        const FileEntry& set = AddFile(c["MarkerSet"].get<std::string>(), "client", "marker", id);
        md = FileLinkJson(set);
      }
      Json markers = c.value("Markers", Json::array());
      Items(markers, marker);
      Collect(markers, id, marker, "Markers");
      md["Markers"] = markers;
      out["MarkerData"] = md;
    }
    if (c.contains("QrData")) {
      Json qr = c["QrData"];
      Items(qr, marker);
      Collect(qr, id, marker, "QrData");
      out["QrData"] = qr;
    }
    if (c.contains("MarkerlessData")) {
      Json ml = c["MarkerlessData"];
      Items(ml, markerless);
      Collect(ml, id, markerless, "MarkerlessData");
      out["MarkerlessData"] = ml;
    }
    if (c.contains("StampSet") || c.contains("Campaign")) {
      Json sr = Json::object();
      if (c.contains("StampSet") && c["StampSet"].is_string())
        sr = FileLinkJson(AddFile(c["StampSet"].get<std::string>(), "stamp_rally", "marker", id));
      Json campaigns = c.value("Campaign", Json::array());
      // Stamps get their file links but do not pass through Collect, so they have no preview
      // entries and a PreviewOnly mark does not remove them.
      for (auto& campaign : campaigns) {
        if (!campaign.is_object()) continue;
        FileRef(campaign, "Thumbnail", marker, "thumbnail");
        if (campaign.contains("Stamps") && campaign["Stamps"].is_object()) {
          Json& stamps = campaign["Stamps"];
          if (stamps.contains("MarkerData")) Items(stamps["MarkerData"], marker);
          if (stamps.contains("QrData")) Items(stamps["QrData"], marker);
        }
        if (campaign.contains("RewardData") && campaign["RewardData"].is_object())
          Contents(campaign["RewardData"], "ContentData", marker);
      }
      sr["Campaign"] = campaigns;
      out["StampRallyData"] = sr;
    }
    auto decoded = ServerJson::Decode<ClientContent>(out.dump());
    if (!decoded || !*decoded) throw LoadError{"client " + std::to_string(id) + ": " + decoded.error().message()};
    catalog_.Clients.push_back(*decoded);
    // Preview answers share the list's records, so a changed file shows in both.
    for (auto& p : pending_) {
      PreviewItem item{p.clientId, p.kind, p.array, p.item, p.previewOnly};
      // Collect let in only items with a Code, so the dereference holds. A preview-only item was
      // taken out of the list and has nothing to share; it keeps its own decoded record.
      if (!p.previewOnly) item.Item = FindShared(**decoded, p.array, *p.item->Code);
      if (!item.Item) item.Item = p.item;
      catalog_.Previews.push_back(item);
    }
    pending_.clear();
  }

  static std::shared_ptr<MainInfoData> FindShared(const ClientContent& c, const std::string& array,
                                                  const std::string& code) {
    const Array<MainInfoData>* list = nullptr;
    if (array == "Markers" && c.MarkerData) list = &c.MarkerData->Markers;
    if (array == "QrData") list = &c.QrData;
    if (array == "MarkerlessData") list = &c.MarkerlessData;
    if (!list || !*list) return nullptr;
    // The search runs on to the end, so with a repeated code the last item is returned.
    std::shared_ptr<MainInfoData> found;
    for (const auto& i : **list)
      if (i && i->Code == code) found = i;
    return found;
  }

 private:
  struct Pending {
    int32_t clientId;
    std::string kind, array;
    std::shared_ptr<MainInfoData> item;
    bool previewOnly;
    Json json;
  };
  fs::path dir_;
  Catalog& catalog_;
  int32_t nextId_ = 1;
  std::vector<Pending> pending_;
};

}  // namespace

// The catalog is emptied first and again on failure, so a failed load leaves no half-filled lists.
// The error pointer may be null.
bool Catalog::Load(const fs::path& dir, std::string* error) {
  *this = Catalog();
  const fs::path manifestPath = dir / "manifest.json";
  try {
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) throw LoadError{"cannot read " + manifestPath.string()};
    // The last two arguments make bad syntax throw, which the second catch below turns into a
    // message, and let the manifest contain comments.
    Json manifest = Json::parse(in, nullptr, true, true);
    if (!manifest.is_object()) throw LoadError{"the manifest must be a JSON object"};
    Loader loader(dir, *this);
    if (manifest.contains("Clients")) {
      if (!manifest["Clients"].is_array()) throw LoadError{"Clients must be an array"};
      for (auto& c : manifest["Clients"]) loader.Client(c);
    }
    if (manifest.contains("Notices")) {
      auto decoded = ServerJson::Decode<Notifications>(Json{{"NotificationContent", manifest["Notices"]}}.dump());
      if (!decoded) throw LoadError{"Notices: " + decoded.error().message()};
      int32_t nextId = 1;
      if ((*decoded)->NotificationContent)
        for (auto& n : *(*decoded)->NotificationContent) {
          if (!n) continue;
          // A notice without an id gets one above the highest seen so far: ids 0, 5, 0 become 1,
          // 5, 6.
          if (n->Id == 0) n->Id = nextId;
          nextId = std::max(nextId, n->Id + 1);
          Notices.push_back(n);
        }
    }
    auto version = ServerJson::Decode<Version>(manifest.value("Version", Json::object()).dump());
    if (!version) throw LoadError{"Version: " + version.error().message()};
    AppVersion = *version ? *version : std::make_shared<Version>();
  } catch (const LoadError& e) {
    if (error) *error = "manifest " + manifestPath.string() + ": " + e.message;
    *this = Catalog();
    return false;
  } catch (const std::exception& e) {
    if (error) *error = "manifest " + manifestPath.string() + ": " + e.what();
    *this = Catalog();
    return false;
  }
  return true;
}

// Gives null when there is no such entry. Otherwise the pointer leads into Files and must not be
// kept across a new Load.
const FileEntry* Catalog::FindFile(const std::string& type, const std::string& format, int32_t id) const {
  auto it = Files.find(FileKey{type, format, id});
  return it == Files.end() ? nullptr : &it->second;
}

std::vector<FileKey> Catalog::FilesAt(const std::string& relativePath) const {
  std::vector<FileKey> keys;
  for (const auto& [key, entry] : Files)
    if (entry.RelativePath == relativePath) keys.push_back(key);
  return keys;
}

// The suffix replaces an earlier one rather than adding to it, since the hash is taken afresh from
// the file on disk. Records hold their own copies of checksum and size, hence the refresh.
bool Catalog::ChangeFile(const FileKey& key, const std::string& suffix) {
  auto it = Files.find(key);
  if (it == Files.end()) return false;
  it->second.Suffix = suffix;
  Md5OfFile(it->second.Path, suffix, it->second.Md5, it->second.Size);
  RefreshRecords();
  return true;
}

// Visits the places where Load puts links and rewrites checksum and size from the file table. A
// link that is incomplete or matches no table entry keeps the values it has.
void Catalog::RefreshRecords() {
  auto fix = [this](const std::shared_ptr<Link>& link, OptText& checksum, int32_t& bytes) {
    if (!link || !link->Type || !link->Format) return;
    if (const FileEntry* e = FindFile(*link->Type, *link->Format, link->Id)) {
      checksum = e->Md5;
      bytes = int32_t(e->Size);
    }
  };
  auto fixLink = [&](const std::shared_ptr<FileLink>& f) {
    if (f) fix(f->Link, f->Checksum, f->FileBytes);
  };
  auto fixContents = [&](const Array<ContentData>& list) {
    if (list)
      for (const auto& c : *list)
        if (c) fixLink(c->Content);
  };
  auto fixItems = [&](const Array<MainInfoData>& list) {
    if (list)
      for (const auto& i : *list)
        if (i) {
          fixLink(i->Thumbnail);
          fixContents(i->ContentData);
          fixContents(i->InteractiveData);
        }
  };
  for (const auto& c : Clients) {
    if (c->MarkerData) {
      fix(c->MarkerData->Link, c->MarkerData->Checksum, c->MarkerData->FileBytes);
      fixItems(c->MarkerData->Markers);
    }
    fixItems(c->QrData);
    fixItems(c->MarkerlessData);
    if (c->StampRallyData) {
      fix(c->StampRallyData->Link, c->StampRallyData->Checksum, c->StampRallyData->FileBytes);
      if (c->StampRallyData->Campaign)
        for (const auto& campaign : *c->StampRallyData->Campaign) {
          if (!campaign) continue;
          fixLink(campaign->Thumbnail);
          if (campaign->Stamps) {
            fixItems(campaign->Stamps->MarkerData);
            fixItems(campaign->Stamps->QrData);
          }
          if (campaign->RewardData) fixContents(campaign->RewardData->ContentData);
        }
    }
  }
  // List items share their record with the preview entry and were updated above; preview-only ones
  // are reachable only from here.
  for (const auto& p : Previews)
    if (p.PreviewOnly && p.Item) {
      // The one-element list lets fixItems be reused; it copies the pointer, not the record, so
      // the change reaches the preview.
      Array<MainInfoData> one{{p.Item}};
      fixItems(one);
    }
}

}  // namespace arstage::refserver
