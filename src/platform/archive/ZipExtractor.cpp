/*
 * Unpacks a zip archive into a folder in three passes: check the entries, write them into a
 * temporary folder beside the target, then rename that folder into place. ExtractZipFile and
 * ExtractZipBytes open a ZipReader and share Extract; ZipFile::UnZip turns a failed result into an
 * exception. NormalizeZipEntryName reduces each stored name to a relative path, and the writing
 * pass uses those reduced names. Because the target is touched last, a bad entry or a cancel
 * during writing leaves its old content alone.
 */
#include "engine/services/ZipExtractor.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/Debug.h"
#include "platform/archive/ZipReader.h"

namespace fs = std::filesystem;

namespace arstage {

// Keeps a stack of path parts, so that ".." removes the part before it. "a\b/./../c.txt" stacks a
// and b, skips the dot, pops b and returns "a/c.txt"; "a/../../x" meets the second ".." with an
// empty stack and is refused. A name such as "./" gives an empty string, which counts as success
// and is left to the caller to handle.
std::optional<std::string> NormalizeZipEntryName(const std::string& name, std::string* reason) {
  auto refuse = [&](const char* why) -> std::optional<std::string> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (name.empty()) return refuse("empty entry name");
  if (name.find('\0') != std::string::npos) return refuse("entry name holds a NUL character");
  std::string s = name;
  // Must run before the absolute test, so that a leading backslash is caught there too.
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.front() == '/') return refuse("absolute entry name");
  std::vector<std::string> parts;
  size_t start = 0;
  bool first = true;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(start, end - start);
    // "C:" (or "C:x") as the first part is a drive-absolute Windows path.
    if (first && part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
      return refuse("absolute entry name (drive letter)");
    first = false;
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (parts.empty()) return refuse("entry name climbs out of the folder");
      parts.pop_back();
    } else {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

namespace {

// The counter makes two calls in this process differ even if the random device repeats its values.
std::string RandomSuffix() {
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Works on a copy of the result, so the counts gathered before the failure still reach the caller.
ZipExtractResult Fail(ZipExtractResult r, const std::string& error, const std::string& dest) {
  r.ok = false;
  r.error = error;
  Debug::LogError("Zip extraction into " + dest + " failed: " + error);
  return r;
}

ZipExtractResult Extract(const ZipReader& zip, const std::string& destFolder, const ZipExtractOptions& options) {
  ZipExtractResult result;
  const auto& entries = zip.Entries();

  // 1. Check the whole archive before writing anything.
  if (entries.size() > options.maxEntries)
    return Fail(result,
                "archive has " + std::to_string(entries.size()) + " entries, more than the allowed " +
                    std::to_string(options.maxEntries),
                destFolder);
  std::vector<std::string> names(entries.size());
  uint64_t declaredTotal = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntryInfo& e = entries[i];
    // A link on disk could send a later entry outside the temporary folder.
    if (e.isSymlink) return Fail(result, "entry \"" + e.name + "\" is a symbolic link", destFolder);
    std::string reason;
    auto clean = NormalizeZipEntryName(e.name, &reason);
    if (!clean) return Fail(result, "entry \"" + e.name + "\" refused: " + reason, destFolder);
    names[i] = *clean;
    // A file named "a/.." reduces to nothing and cannot be written; a directory that does so is
    // the root folder, skipped later.
    if (!e.isDirectory && names[i].empty())
      return Fail(result, "entry \"" + e.name + "\" has no file name", destFolder);
    declaredTotal += e.size;
    // The first test catches a huge declared size that could wrap the 64-bit sum back under the
    // limit. With a limit of 100, sizes 60 and 50 stop here at 110.
    if (e.size > options.maxTotalBytes || declaredTotal > options.maxTotalBytes)
      return Fail(result, "archive expands past the allowed " + std::to_string(options.maxTotalBytes) + " bytes",
                  destFolder);
  }

  // 2. Write everything into a temporary folder beside the target.
  std::error_code ec;
  fs::path dest = fs::path(destFolder).lexically_normal();
  // "out/" has an empty last component, so step up to "out" to get a base for the sibling names.
  if (dest.filename().empty()) dest = dest.parent_path();
  fs::path parent = dest.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return Fail(result, "cannot create folder " + parent.string() + ": " + ec.message(), destFolder);
  }
  const std::string base = dest.filename().string();
  fs::path temp = parent / ("." + base + ".unzip-" + RandomSuffix());
  fs::create_directory(temp, ec);
  if (ec) return Fail(result, "cannot create temporary folder " + temp.string() + ": " + ec.message(), destFolder);
  // Removes the temporary folder on each early return below, until keep is set after the final
  // rename.
  struct TempGuard {
    fs::path path;
    bool keep = false;
    ~TempGuard() {
      if (!keep) {
        std::error_code e;
        fs::remove_all(path, e);
      }
    }
  } guard{temp};

  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (options.cancel && options.cancel->load()) return Fail(result, "extraction cancelled", destFolder);
    const ZipEntryInfo& e = entries[i];
    if (names[i].empty()) continue;  // the root folder itself
    fs::path target = temp / fs::path(names[i]);
    if (e.isDirectory) {
      fs::create_directories(target, ec);
      if (ec) return Fail(result, "cannot create folder for \"" + e.name + "\": " + ec.message(), destFolder);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Fail(result, "cannot create folder for \"" + e.name + "\": " + ec.message(), destFolder);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
    if (!out) return Fail(result, "cannot write \"" + e.name + "\"", destFolder);
    uint64_t written = 0;
    std::string error;
    // Each entry gets what the earlier ones left: with a limit of 100 and 60 written, 40 remain.
    // StreamEntry succeeds only within that budget, so the subtraction cannot go below zero.
    const uint64_t remaining = options.maxTotalBytes - total;
    bool ok = zip.StreamEntry(
        i, remaining,
        [&](const uint8_t* data, size_t n) {
          if (options.cancel && options.cancel->load()) return false;
          return std::fwrite(data, 1, n, out.get()) == n;
        },
        &written, &error);
    if (!ok) {
      // A cancel makes the sink return false, which StreamEntry reports as a storage error; the
      // flag is tested again to give the real cause.
      if (options.cancel && options.cancel->load()) return Fail(result, "extraction cancelled", destFolder);
      return Fail(result, error, destFolder);
    }
    // Buffered data may fail to reach the disk only at this point, so both results matter.
    // release() keeps FileCloser from closing the file a second time.
    if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0)
      return Fail(result, "cannot write \"" + e.name + "\"", destFolder);
    total += written;
    result.bytesWritten = total;
    result.filesWritten++;
  }

  // 3. Swap the new folder into place.
  fs::path old;
  // A rename cannot replace a folder that has content, so the old one is moved aside first and
  // moved back if the second rename fails.
  if (fs::exists(dest, ec)) {
    old = parent / ("." + base + ".old-" + RandomSuffix());
    fs::rename(dest, old, ec);
    if (ec) return Fail(result, "cannot replace folder " + dest.string() + ": " + ec.message(), destFolder);
  }
  fs::rename(temp, dest, ec);
  if (ec) {
    std::error_code e2;
    if (!old.empty()) fs::rename(old, dest, e2);
    return Fail(result, "cannot move the extracted folder into place: " + ec.message(), destFolder);
  }
  guard.keep = true;
  // Failing to delete the old folder does not fail the extraction, as the new content is already
  // in place.
  if (!old.empty()) fs::remove_all(old, ec);
  result.ok = true;
  return result;
}

}  // namespace

ZipExtractResult ExtractZipFile(const std::string& zipPath, const std::string& destFolder,
                                const ZipExtractOptions& options) {
  std::string error;
  auto zip = ZipReader::OpenFile(zipPath, &error);
  if (!zip) return Fail({}, error, destFolder);
  return Extract(*zip, destFolder, options);
}

ZipExtractResult ExtractZipBytes(std::span<const uint8_t> data, const std::string& destFolder,
                                 const ZipExtractOptions& options) {
  std::string error;
  auto zip = ZipReader::OpenMemory(data, &error);
  if (!zip) return Fail({}, error, destFolder);
  return Extract(*zip, destFolder, options);
}

// Here filePath is the destination folder, and the default options apply.
void ZipFile::UnZip(const std::string& filePath, std::span<const uint8_t> data) {
  ZipExtractResult r = ExtractZipBytes(data, filePath);
  if (!r.ok) throw std::runtime_error(r.error);
}

}  // namespace arstage
