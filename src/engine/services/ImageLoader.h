#pragma once
// Still pictures (PNG, JPEG and the other formats stb_image reads) decoded to
// 8-bit RGBA, first row at the top of the picture.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace arstage {

// Not "Image": the engine's UI picture component has that name in this namespace, and two
// classes of one name break the program where both are linked.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
  bool Empty() const { return width <= 0 || height <= 0; }
};

struct ImageLoadOptions {
  // Pictures wider or taller than this are refused before any pixel is decoded.
  int maxSide = 16384;
};

struct ImageLoadResult {
  bool ok = false;
  std::string error;
  PixelImage image;
  explicit operator bool() const { return ok; }
};

ImageLoadResult LoadImageFile(const std::string& path, const ImageLoadOptions& options = {});
ImageLoadResult LoadImageBytes(std::span<const uint8_t> bytes, const ImageLoadOptions& options = {});

// Size of a picture from its header alone; false when the format is not known.
bool ReadImageSize(std::span<const uint8_t> bytes, int* width, int* height);

}  // namespace arstage
