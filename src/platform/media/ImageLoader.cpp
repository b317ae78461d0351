/*
 * Decodes an image from memory or a file into RGBA pixels with stb_image. LoadImageFile reads the
 * file and hands its bytes to LoadImageBytes, which checks the size through ReadImageSize before
 * it decodes. Load failures are logged and returned as an error text.
 */
#include "engine/services/ImageLoader.h"

#include <stb_image.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "engine/Debug.h"

namespace arstage {

namespace {

ImageLoadResult Fail(std::string error) {
  Debug::LogError("Image load failed: " + error);
  ImageLoadResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

bool ReadImageSize(std::span<const uint8_t> bytes, int* width, int* height) {
  // stb_image takes the length as an int, so a larger buffer has to be refused before the cast
  // below.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  int w = 0, h = 0, c = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c)) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

ImageLoadResult LoadImageBytes(std::span<const uint8_t> bytes, const ImageLoadOptions& options) {
  if (bytes.empty()) return Fail("no image data");
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return Fail("image data too large");
  int w = 0, h = 0;
  if (!ReadImageSize(bytes, &w, &h)) {
    const char* reason = stbi_failure_reason();
    return Fail(std::string("not a readable image") + (reason ? std::string(" (") + reason + ")" : ""));
  }
  if (w <= 0 || h <= 0) return Fail("image has no pixels");
  // Judged from the header alone, so an oversized image is refused before its pixels are decoded.
  // A side equal to maxSide passes; with 4096, 4096x10 is accepted and 4097x10 is not.
  if (w > options.maxSide || h > options.maxSide)
    return Fail("image of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is larger than " +
                std::to_string(options.maxSide) + " on a side");
  int channels = 0;
  // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return Fail(std::string("cannot decode image") + (reason ? std::string(" (") + reason + ")" : ""));
  }
  ImageLoadResult r;
  r.ok = true;
  r.image.width = w;
  r.image.height = h;
  // Widening to size_t before multiplying keeps large images from overflowing int.
  r.image.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return r;
}

ImageLoadResult LoadImageFile(const std::string& path, const ImageLoadOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such file: " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail("cannot read " + path);
  ImageLoadResult r = LoadImageBytes(bytes, options);
  // Only the returned error gains the path; Fail has already logged it without one.
  if (!r.ok) r.error = path + ": " + r.error;
  return r;
}

}  // namespace arstage
