/*
 * Reads a whole file as bytes and turns them into UTF-8 text. A byte order mark selects the UTF-8,
 * UTF-16 or UTF-32 decoder and is dropped; without one the bytes are taken as UTF-8. Malformed
 * text does not fail a read: bad parts become U+FFFD, so errors come from file access alone and
 * are both returned and logged.
 */
#include "engine/services/TextReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/Debug.h"
#include "engine/Utf8.h"

namespace arstage {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string FromUtf8(std::span<const uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    uint8_t c = b[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0)
      len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
      len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
      len = 4, cp = c & 0x07, min = 0x10000;
    // A stray continuation byte leaves len at 0, and a sequence cut off by the end of the input
    // would read past it; both count as malformed.
    bool ok = len > 0 && i + len <= b.size();
    for (int k = 1; ok && k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so each of the two bytes
    // yields its own U+FFFD. Surrogates and values past 0x10FFFF are refused too.
    if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      out.append(reinterpret_cast<const char*>(&b[i]), len);
      i += len;
    } else {
      AppendUtf8(out, kReplacement);
      ++i;  // resynchronise on the next byte
    }
  }
  return out;
}

std::string FromUtf16(std::span<const uint8_t> b, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> char32_t { return bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]); };
  size_t i = 0;
  while (i + 1 < b.size()) {
    char32_t u = unit(i);
    i += 2;
    // A high surrogate needs a low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. If the next unit is no low surrogate it is not consumed, and the loop decodes it on
    // its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < b.size()) {
      char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, u);  // lone surrogates become U+FFFD
  }
  if (i < b.size()) AppendUtf8(out, kReplacement);  // odd trailing byte
  return out;
}

std::string FromUtf32(std::span<const uint8_t> b, bool bigEndian) {
  std::string out;
  size_t i = 0;
  for (; i + 3 < b.size(); i += 4) {
    char32_t c = bigEndian ? (char32_t(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3])
                           : (char32_t(b[i + 3]) << 24 | b[i + 2] << 16 | b[i + 1] << 8 | b[i]);
    AppendUtf8(out, c);
  }
  if (i < b.size()) AppendUtf8(out, kReplacement);
  return out;
}

bool Starts(std::span<const uint8_t> b, std::initializer_list<uint8_t> prefix) {
  if (b.size() < prefix.size()) return false;
  size_t i = 0;
  for (uint8_t p : prefix)
    if (b[i++] != p) return false;
  return true;
}

}  // namespace

std::string DecodeText(std::span<const uint8_t> b) {
  // UTF-32 LE must be tested before UTF-16 LE: its mark starts the same way.
  if (Starts(b, {0xFF, 0xFE, 0x00, 0x00})) return FromUtf32(b.subspan(4), false);
  if (Starts(b, {0x00, 0x00, 0xFE, 0xFF})) return FromUtf32(b.subspan(4), true);
  if (Starts(b, {0xEF, 0xBB, 0xBF})) return FromUtf8(b.subspan(3));
  if (Starts(b, {0xFF, 0xFE})) return FromUtf16(b.subspan(2), false);
  if (Starts(b, {0xFE, 0xFF})) return FromUtf16(b.subspan(2), true);
  return FromUtf8(b);
}

TextReadResult ReadTextFile(const std::string& path) {
  TextReadResult r;
  std::error_code ec;
  // Some systems let a folder be opened as a file, so it is refused here with a clear message.
  if (std::filesystem::is_directory(path, ec)) {
    r.error = "Could not read " + path + ": it is a folder";
    Debug::LogError(r.error);
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = "Could not open " + path + ": " + std::strerror(errno);
    Debug::LogError(r.error);
    return r;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    r.error = "Could not read " + path;
    Debug::LogError(r.error);
    return r;
  }
  r.text = DecodeText(bytes);
  r.ok = true;
  return r;
}

}  // namespace arstage
