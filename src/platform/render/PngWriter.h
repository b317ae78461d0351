#pragma once
// Writes a frame as a PNG file, atomically (a temporary file renamed over the target), so a
// reader never sees half a picture.
#include <cstdint>
#include <string>

namespace arstage {

class PngWriter {
 public:
  // rgba: width * height * 4 bytes, first row at the top. False with *error on failure.
  static bool Write(const std::string& path, const uint8_t* rgba, int width, int height, std::string* error);
};

}  // namespace arstage
