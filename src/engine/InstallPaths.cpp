/*
 * Finds the running program through /proc/self/exe and looks for its files in the share folder
 * beside it; when a step fails the result is an empty string, which leads Find to the fallback.
 */
#include "engine/InstallPaths.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace arstage::install {

std::string ProgramDir() {
  char buf[4096];
  // readlink writes no terminator, so one byte is kept free for the zero.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path().string();
}

std::string ShareDir() {
  std::string dir = ProgramDir();
  if (dir.empty()) return "";
  std::filesystem::path share = (std::filesystem::path(dir) / ".." / "share" / "arstage").lexically_normal();
  std::error_code ec;
  return std::filesystem::is_directory(share, ec) ? share.string() : "";
}

std::string Find(const std::string& relative, const std::string& fallback) {
  std::string share = ShareDir();
  if (!share.empty()) {
    std::filesystem::path p = std::filesystem::path(share) / relative;
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p.string();
  }
  return fallback;
}

}  // namespace arstage::install
