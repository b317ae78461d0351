/*
 * Turns a picture path or bytes in memory into a DecodedPicture, and reads whole files, by handing
 * the work to the engine's loader and the file system. Paths go through LocalPathFromUrl first,
 * and failures come back as false with an optional message.
 */
#include "drivers/MediaBridge.h"

#include <filesystem>
#include <fstream>

#include "engine/services/ImageLoader.h"
#include "engine/services/LocalFile.h"

namespace arstage {

namespace {
// Moves the pixels out of the loader's result instead of copying them; on failure out keeps what
// it held.
bool Take(ImageLoadResult&& r, DecodedPicture& out, std::string* error) {
  if (!r.ok) {
    if (error) *error = r.error;
    return false;
  }
  out.width = r.image.width;
  out.height = r.image.height;
  out.rgba = std::move(r.image.rgba);
  return true;
}
}  // namespace

bool DecodePictureFile(const std::string& path, DecodedPicture& out, std::string* error, int maxSide) {
  ImageLoadOptions options;
  options.maxSide = maxSide;
  return Take(LoadImageFile(LocalPathFromUrl(path), options), out, error);
}

bool DecodePictureBytes(std::span<const uint8_t> bytes, DecodedPicture& out, std::string* error, int maxSide) {
  ImageLoadOptions options;
  options.maxSide = maxSide;
  return Take(LoadImageBytes(bytes, options), out, error);
}

bool ReadAllBytes(const std::string& path, std::vector<uint8_t>& out, std::string* error, uint64_t maxBytes) {
  std::string local = LocalPathFromUrl(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(local, ec)) {
    if (error) *error = "No such file: " + local;
    return false;
  }
  // The size is checked before out is resized; a file of exactly maxBytes still passes.
  auto fileSize = std::filesystem::file_size(local, ec);
  if (ec || fileSize > maxBytes) {
    if (error) *error = ec ? "Could not read " + local : "File too large to read whole: " + local;
    return false;
  }
  std::ifstream in(local, std::ios::binary | std::ios::ate);
  if (!in) {
    if (error) *error = "Could not open " + local;
    return false;
  }
  std::streamoff size = in.tellg();
  if (size < 0) {
    if (error) *error = "Could not read " + local;
    return false;
  }
  out.resize(static_cast<size_t>(size));
  in.seekg(0);
  // An empty file skips the read and succeeds with an empty out, while a failed read leaves out
  // already resized.
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
    if (error) *error = "Could not read " + local;
    return false;
  }
  return true;
}

}  // namespace arstage
