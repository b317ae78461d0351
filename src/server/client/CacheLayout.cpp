/*
 * Builds the path of a cached file from the parts of a server link and creates the folder for it.
 * Path passes each part that ends up in the path through CheckName before joining it to the data
 * folder, and returns the first refusal as an error. Printable makes such names fit for a log
 * line.
 */
#include "server/client/CacheLayout.h"

#include <filesystem>

#include "engine/Debug.h"
#include "server/ServerVocabulary.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {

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
