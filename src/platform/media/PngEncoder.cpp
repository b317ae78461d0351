/*
 * Turns 8-bit pixels in tightly packed rows into PNG bytes in memory: the arguments are checked
 * first, then stb passes its output to a callback that appends it to the caller's vector.
 */
#include "engine/services/PngEncoder.h"

#include <stb_image_write.h>

#include <limits>

namespace arstage {

bool EncodePng(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>& out,
               std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!pixels || width <= 0 || height <= 0) return fail("an empty picture");
  if (channels != 3 && channels != 4) return fail("a picture of " + std::to_string(channels) + " channels");
  // Keeps the row stride, width * channels, far below the int limit, since it is computed as an
  // int further down.
  if (static_cast<int64_t>(width) * channels > std::numeric_limits<int>::max() / 2 || height > 1 << 16)
    return fail("a picture too large to encode");
  out.clear();
  const int ok = stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
      },
      &out, width, height, channels, pixels, width * channels);
  if (!ok || out.empty()) return fail("the PNG encoder failed");
  return true;
}

}  // namespace arstage
