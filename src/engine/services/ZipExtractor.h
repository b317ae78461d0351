#pragma once
// Safe extraction of a zip archive into a folder.
//
// The archive comes from outside (a content server), so it is checked whole before
// anything is written: an entry whose name is absolute ("/x", "C:\x", "\\host\x"),
// climbs out of the folder with "..", or is a symbolic link refuses the whole
// archive, and so do archives whose entries would expand past the size or count
// limits (zip bombs). Backslashes count as folder separators: archives made on
// Windows use them. Entries are written into a temporary folder beside the target,
// which is renamed into place only when everything was written, so a failure
// leaves no half-extracted folder behind.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace arstage {

struct ZipExtractOptions {
  uint64_t maxTotalBytes = 1ull << 30;  // sum of every entry's uncompressed bytes
  uint64_t maxEntries = 20000;
  // Checked between chunks; set from another thread to abandon the extraction.
  const std::atomic<bool>* cancel = nullptr;
};

struct ZipExtractResult {
  bool ok = false;
  std::string error;  // why the archive was refused or the extraction failed
  uint64_t filesWritten = 0;
  uint64_t bytesWritten = 0;
  explicit operator bool() const { return ok; }
};

// The entry name made relative and clean ("a\\b/./c" -> "a/b/c"), or nullopt with
// *reason set when the name is absolute or leaves the folder. "" for the root itself.
std::optional<std::string> NormalizeZipEntryName(const std::string& name, std::string* reason);

// Extracts into `destFolder`, replacing that folder (when it exists) only on success.
// Errors are also written to the developer log.
ZipExtractResult ExtractZipFile(const std::string& zipPath, const std::string& destFolder,
                                const ZipExtractOptions& options = {});
ZipExtractResult ExtractZipBytes(std::span<const uint8_t> data, const std::string& destFolder,
                                 const ZipExtractOptions& options = {});

// The extractor of the OBJ driver: unpacks `data` into `filePath`. Any failure
// (refused archive, read or write error) is raised to the caller as
// std::runtime_error with the reason.
struct ZipFile {
  static void UnZip(const std::string& filePath, std::span<const uint8_t> data);
};

}  // namespace arstage
