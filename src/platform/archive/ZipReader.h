#pragma once
// Read-only access to a zip archive (from a file or from bytes in memory).
// Entry names come back as UTF-8: names without the UTF-8 flag are decoded from
// the archive's legacy code page (CP437), as zip tools on every desktop do.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace arstage {

struct ZipEntryInfo {
  std::string name;   // as stored (UTF-8), separators untouched
  uint64_t size = 0;  // declared uncompressed size
  uint64_t compressedSize = 0;
  bool isDirectory = false;  // name ends with a separator
  bool isSymlink = false;    // Unix mode in the external attributes says "link"
  uint32_t unixMode = 0;     // 0 when the entry was not made on a Unix-like system
};

class ZipReader {
 public:
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // nullptr and *error set when the data is not a readable zip archive.
  static std::unique_ptr<ZipReader> OpenFile(const std::string& path, std::string* error);
  // The bytes are copied: the reader owns its data.
  static std::unique_ptr<ZipReader> OpenMemory(std::span<const uint8_t> bytes, std::string* error);

  const std::vector<ZipEntryInfo>& Entries() const { return entries_; }

  // Reads one entry whole. Fails (without reading further) when the entry yields
  // more than maxBytes or more than its declared size: a header may lie.
  bool ReadEntry(size_t index, std::vector<uint8_t>& out, uint64_t maxBytes, std::string* error) const;

  // Streams one entry in chunks to `sink` (false from the sink stops with an error).
  // Same size rules as ReadEntry; `*produced` receives the bytes delivered.
  template <class Sink>
  bool StreamEntry(size_t index, uint64_t maxBytes, Sink&& sink, uint64_t* produced, std::string* error) const;

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  bool StreamEntryImpl(size_t index, uint64_t maxBytes, bool (*sink)(void*, const uint8_t*, size_t), void* ctx,
                       uint64_t* produced, std::string* error) const;
  std::unique_ptr<Impl> impl_;
  std::vector<ZipEntryInfo> entries_;
};

template <class Sink>
bool ZipReader::StreamEntry(size_t index, uint64_t maxBytes, Sink&& sink, uint64_t* produced,
                            std::string* error) const {
  using S = std::remove_reference_t<Sink>;
  auto thunk = [](void* ctx, const uint8_t* data, size_t n) -> bool { return (*static_cast<S*>(ctx))(data, n); };
  return StreamEntryImpl(index, maxBytes, thunk, const_cast<void*>(static_cast<const void*>(&sink)), produced, error);
}

}  // namespace arstage
