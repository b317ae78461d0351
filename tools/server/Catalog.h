#pragma once
// The reference server's picture of its content directory: the records it
// answers with, built from manifest.json, and the table of the files they name.
// The server computes every file's MD5 and size itself and assigns file ids.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "server/ServerRecords.h"

namespace arstage::refserver {

struct FileEntry {
  int32_t Id = 0;
  std::string Type;            // MarkerType text
  std::string Format;          // FormatType text
  std::filesystem::path Path;  // absolute
  std::string RelativePath;
  std::string Extension;
  std::string Md5;  // of the bytes served (file + Suffix)
  int64_t Size = 0;
  std::string Suffix;  // extra bytes served after the file (the "changed" fault)
};

using FileKey = std::tuple<std::string, std::string, int32_t>;  // type, format, id

// An item that can be asked for by code through the preview endpoint.
struct PreviewItem {
  int32_t ClientId = 0;
  std::string Kind;   // "marker_condition" or "markerless_condition"
  std::string Array;  // where it sits: "Markers", "QrData" or "MarkerlessData"
  std::shared_ptr<MainInfoData> Item;
  bool PreviewOnly = false;
};

class Catalog {
 public:
  // Reads dir/manifest.json; false with a message naming the problem.
  bool Load(const std::filesystem::path& dir, std::string* error);

  std::vector<std::shared_ptr<ClientContent>> Clients;  // list items only (no preview-only ones)
  std::vector<PreviewItem> Previews;                    // every item, preview-only ones included
  std::vector<std::shared_ptr<Notification>> Notices;
  std::shared_ptr<Version> AppVersion;
  std::map<FileKey, FileEntry> Files;

  const FileEntry* FindFile(const std::string& type, const std::string& format, int32_t id) const;
  // Every file entry whose relative path is path.
  std::vector<FileKey> FilesAt(const std::string& relativePath) const;
  // Serve extra bytes after a file from now on and update every record naming it.
  bool ChangeFile(const FileKey& key, const std::string& suffix);

 private:
  void RefreshRecords();
};

std::string Md5Hex(const std::string& bytes);
bool Md5OfFile(const std::filesystem::path& path, const std::string& suffix, std::string& md5, int64_t& size);

}  // namespace arstage::refserver
