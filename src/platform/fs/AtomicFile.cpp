/*
 * Writes files so that a reader of the path finds either the old content or the new, and reads
 * files whole. The write goes to a temporary file, which is flushed, renamed over the target and
 * made durable by syncing the folder.
 */
#include "engine/services/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace arstage {

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::filesystem::path p(path);
  std::error_code ec;
  // The error code is not looked at: if the folder is missing, the open below fails and reports
  // it.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::random_device rd;
  // The temporary file sits beside the target because rename works only within one file system.
  std::string tmp = path + ".tmp" + std::to_string(rd() % 1000000);
  // Mode 0600 carries over to the final file through the rename.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + tmp + ": " + std::strerror(errno));
  size_t off = 0;
  // A write may take only part of the data: if 6 of 10 bytes go out, the next round sends the last
  // 4.
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close and unlink can change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail("cannot write " + tmp + ": " + why);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return fail("cannot flush " + tmp + ": " + why);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return fail("cannot replace " + path + ": " + why);
  }
  // The rename lives in the folder: until the folder is on disk too, a power cut may
  // bring back the old file after "saved" was reported.
  std::string why;
  // A failure here comes after the rename, so false can be returned with the new content already
  // in place.
  if (!SyncFolderOf(path, &why)) return fail("cannot flush the folder of " + path + ": " + why);
  return true;
}

bool SyncFolderOf(const std::string& path, std::string* error) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  if (!ok && error) *error = std::strerror(errno);
  ::close(fd);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return false;
  // Assigned only at the end, so out keeps its old value on failure; an empty file succeeds with
  // an empty string.
  out = ss.str();
  return true;
}

}  // namespace arstage
