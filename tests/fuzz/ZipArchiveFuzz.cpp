// Zip archives as content files: any bytes are refused with a reason or unpacked with
// every file inside the destination folder, and a refused archive leaves no folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "engine/Debug.h"
#include "engine/services/ZipExtractor.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arstage::Debug::SetEcho(false);
  static const fs::path root = [] {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    fs::path base = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
    return base / ("arstage-zip-fuzz-" + std::to_string(::getpid()));
  }();
  const fs::path dest = root / "out";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  arstage::ZipExtractOptions options;
  options.maxTotalBytes = 8u << 20;
  options.maxEntries = 500;
  auto result = arstage::ExtractZipBytes(std::span<const uint8_t>(data, size), dest.string(), options);
  if (!result) {
    if (result.error.empty()) std::abort();
    if (fs::exists(dest, ec)) std::abort();  // nothing half-unpacked stays behind
  } else {
    const std::string inside = fs::weakly_canonical(dest).string() + "/";
    for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_symlink()) std::abort();
      if (fs::weakly_canonical(it->path()).string().rfind(inside, 0) != 0) std::abort();
    }
  }
  // Anything outside the destination but inside root would be an escape as well.
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.path() != dest) std::abort();
  fs::remove_all(root, ec);
  return 0;
}
