#pragma once
// Whole text files as UTF-8. A byte-order mark decides the encoding (UTF-8,
// UTF-16 LE/BE, UTF-32 LE/BE) and is dropped; without one the file is read as
// UTF-8. Bytes that are not valid in the encoding become U+FFFD, so the result is
// always valid UTF-8.
#include <cstdint>
#include <span>
#include <string>

namespace arstage {

struct TextReadResult {
  bool ok = false;
  std::string error;
  std::string text;
  explicit operator bool() const { return ok; }
};

TextReadResult ReadTextFile(const std::string& path);
std::string DecodeText(std::span<const uint8_t> bytes);

}  // namespace arstage
