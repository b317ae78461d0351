#pragma once
// Writes a zip archive into memory. Used by tools that pack content and by tests
// that need archives with particular entries (including hostile ones: the writer
// stores names exactly as given).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arstage {

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool AddFile(const std::string& name, std::vector<uint8_t> data, bool compress = true);
  bool AddFile(const std::string& name, const std::string& text, bool compress = true);
  bool AddDirectory(const std::string& name);
  // A Unix symbolic link entry pointing at `target`.
  bool AddSymlink(const std::string& name, const std::string& target);
  // Closes the archive; the bytes of the finished zip, empty on failure.
  std::vector<uint8_t> Finish();
  const std::string& Error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace arstage
