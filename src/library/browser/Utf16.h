#pragma once
// Texts are UTF-8 here, but lengths and cut points of titles are counted the way the
// server's platform counts them: in UTF-16 code units (a character outside the basic
// plane counts two). A cut never splits a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace arstage::utf16 {

// Bytes of the UTF-8 sequence that starts with b (1 for a stray continuation byte, so a
// damaged text still advances).
inline size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

inline size_t Length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    size_t n = SequenceLength(static_cast<unsigned char>(s[i]));
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

// The byte offset at which the first `units` UTF-16 units end; a character that would be
// cut in two is left out whole.
inline size_t ByteOffset(std::string_view s, size_t units) {
  size_t count = 0, i = 0;
  while (i < s.size()) {
    size_t n = SequenceLength(static_cast<unsigned char>(s[i]));
    size_t w = n == 4 ? 2 : 1;
    if (count + w > units) break;
    count += w;
    i += n;
    if (i > s.size()) i = s.size();
  }
  return i;
}

inline std::string Prefix(std::string_view s, size_t units) { return std::string(s.substr(0, ByteOffset(s, units))); }

// The text with `insert` put in after its first `units` UTF-16 units.
inline std::string InsertAt(std::string_view s, size_t units, std::string_view insert) {
  size_t at = ByteOffset(s, units);
  std::string out(s.substr(0, at));
  out += insert;
  out += s.substr(at);
  return out;
}

}  // namespace arstage::utf16
