#include "server/client/CacheLayout.h"

#include <unistd.h>

#include <filesystem>

#include "engine/Debug.h"
#include "server/ServerVocabulary.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {

// The process id of a transfer's temporary name NAME.partPID_N; 0 when the name is not one.
long PartOwner(const std::string& name) {
  const size_t at = name.rfind(".part");
  if (at == std::string::npos || at == 0) return 0;
  const size_t digits = at + 5, underscore = name.find('_', digits);
  if (underscore == std::string::npos || underscore == digits || underscore + 1 == name.size()) return 0;
  if (name.find_first_not_of("0123456789", digits) != underscore ||
      name.find_first_not_of("0123456789", underscore + 1) != std::string::npos || underscore - digits > 9)
    return 0;
  return std::stol(name.substr(digits, underscore - digits));
}

// Whether the process still holds the file open. A process whose open files cannot be
// read (another user's) counts as holding it.
bool HeldBy(long pid, const fs::path& file) {
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  std::error_code ec;
  if (!fs::exists(fs::path("/proc") / std::to_string(pid), ec)) return false;
  fs::directory_iterator it(fds, ec);
  if (ec) return true;
  std::error_code same;
  const fs::path target = fs::weakly_canonical(file, same);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code link;
    if (fs::read_symlink(it->path(), link) == target) return true;
    if (ec) return true;
  }
  return ec ? true : false;
}

// Names from the server become file and folder names: each must be one plain name.
Status CheckName(const char* what, const std::string& s) {
  auto refuse = [&](const std::string& reason) { return DecodeError(std::string(what) + " " + reason); };
  if (s.empty()) return refuse("is empty");
  // Refused anywhere in the name, so "a..b" fails as well as "..".
  if (s.find("..") != std::string::npos) return refuse("contains \"..\"");
  if (s == ".") return refuse("is \".\"");
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative values they would count as
  // control characters.
  for (unsigned char c : s) {
    if (c == '/' || c == '\\') return refuse("contains a path separator");
    if (c < 0x20 || c == 0x7F) return refuse(c == 0 ? "contains a NUL character" : "contains a control character");
  }
  if (s.size() > CacheLayout::kMaxFileName)
    return refuse("is longer than " + std::to_string(CacheLayout::kMaxFileName) + " bytes");
  return {};
}

}  // namespace

size_t CacheLayout::RemoveStaleParts(const std::string& dataDir) {
  const long self = long(::getpid());
  size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dataDir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // data / content / file, data / type / format / file: no deeper.
    if (it.depth() >= 2) it.disable_recursion_pending();
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    const long pid = PartOwner(it->path().filename().string());
    if (pid <= 0 || pid == self || HeldBy(pid, it->path())) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone))
      ++removed;
    else if (gone)
      Debug::LogWarning("Cannot remove the interrupted download " + it->path().string() + ": " + gone.message());
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    Debug::LogWarning("Cannot look for interrupted downloads in " + dataDir + ": " + ec.message());
  if (removed) Debug::Log("Removed " + std::to_string(removed) + " file(s) of interrupted downloads");
  return removed;
}

std::string CacheLayout::Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The length is tested before each character is added: 100 plain letters give 81 letters and
    // then "...", while a text of 81 letters is shown whole.
    if (out.size() > 80) {
      out += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

Result<std::string> CacheLayout::Path(const std::string& dataDir, const OptText& name, const OptText& type,
                                      const OptText& format, const OptText& ext) {
  if (!type || type->empty() || !format || format->empty()) return DecodeError("the link has no type or format");
  // Only an absent name gets the default; an empty one is refused by CheckName.
  std::string file = name ? *name : "stamp_data";
  if (Status s = CheckName("the name", file); !s) return std::move(s).take_error();
  std::string extension;
  // ".png" becomes "png" and "tar.gz" becomes "targz".
  if (ext)
    for (char c : *ext)
      if (c != '.') extension += c;
  if (!extension.empty()) {
    if (Status s = CheckName("the extension", extension); !s) return std::move(s).take_error();
    file += "." + extension;
  }
  // Name and extension can each pass and still be too long together: 198 bytes plus ".png" make
  // 202.
  if (file.size() > kMaxFileName)
    return DecodeError("the file name is longer than " + std::to_string(kMaxFileName) + " bytes");
  fs::path dir(dataDir);
  // The type is not checked for content files because it is not part of their path.
  if (*format == FormatType::CONTENT) {
    dir /= "content";
  } else {
    if (Status s = CheckName("the type", *type); !s) return std::move(s).take_error();
    if (Status s = CheckName("the format", *format); !s) return std::move(s).take_error();
    dir = dir / *type / *format;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) Debug::LogWarning("Cache folder " + dir.string() + " cannot be created: " + ec.message());
  return (dir / file).string();
}

}  // namespace arstage
