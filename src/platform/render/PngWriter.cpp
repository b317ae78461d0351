/*
 * Encodes the pixels with stb_image_write straight into a .part file beside the target, then
 * renames that file into place, or removes it when a step fails.
 */
#include "platform/render/PngWriter.h"

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>

namespace arstage {

namespace {
void Append(void* context, void* data, int size) {
  auto* f = static_cast<std::FILE*>(context);
  if (size > 0) std::fwrite(data, 1, static_cast<size_t>(size), f);
}
}  // namespace

bool PngWriter::Write(const std::string& path, const uint8_t* rgba, int width, int height, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
  };
  if (!rgba || width <= 0 || height <= 0) return fail("no picture");
  const std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return fail("cannot create the file");
  // Fast deflate: a capture is written while the view runs.
  stbi_write_png_compression_level = 3;
  const int ok = stbi_write_png_to_func(Append, f, width, height, 4, rgba, width * 4);
  // The stb callback returns nothing, so a full disk shows up only here, through the stream's
  // error flag or the flush of its buffer.
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  std::fclose(f);
  std::error_code ec;
  if (!ok || !flushed) {
    std::filesystem::remove(temp, ec);
    return fail("the picture could not be encoded or stored");
  }
  // Runs after fclose, since the data must be complete under the temporary name before it takes
  // the target's.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail(ec.message());
  }
  return true;
}

}  // namespace arstage
