/*
 * Names the capture files and converts between textures, RGB rows and PNG files. WritePng drops
 * the alpha through RgbRowsFromTop, encodes in memory and writes the bytes atomically;
 * FromRgbaRowsFromTop goes the other way, from decoded bytes to a texture. Both conversions check
 * the size against the buffer before they touch a pixel.
 */
#include "capture/CaptureFiles.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/Application.h"
#include "engine/UI.h"
#include "engine/services/AtomicFile.h"
#include "engine/services/PngEncoder.h"

namespace arstage {

namespace {
// Zero padding keeps the fields at fixed widths: 9:07:02 and 45 ms ends the stamp in 090702045.
std::string Stamp(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
  return buf;
}
}  // namespace

std::string CaptureFiles::TemporaryScreenshotPath() {
  return (std::filesystem::path(Application::temporaryCachePath()) / TEMP_SCREENSHOT).string();
}

std::string CaptureFiles::LocalTimeStamp() { return Stamp(std::chrono::system_clock::now()); }

std::string CaptureFiles::NewGalleryFileName(const std::string& folder) {
  auto t = std::chrono::system_clock::now();
  // Tries up to 1000 stamps, one millisecond apart. A name is tested but not reserved, so the file
  // must be written before another name is asked for in the same folder.
  for (int i = 0; i < 1000; ++i, t += std::chrono::milliseconds(1)) {
    std::string name = FILE_PREFIX + Stamp(t) + ".png";
    std::error_code ec;
    // With an error_code a failing test gives false instead of throwing, so the name then counts
    // as free.
    if (!std::filesystem::exists(std::filesystem::path(folder) / name, ec)) return name;
  }
  return FILE_PREFIX + Stamp(t) + ".png";
}

std::vector<unsigned char> CaptureFiles::RgbRowsFromTop(const Texture2D& texture) {
  const int w = texture.width, h = texture.height;
  std::vector<unsigned char> rgb;
  // The cast makes the product size_t, not int. A 2 by 2 picture needs 16 bytes: fewer give an
  // empty result, extra ones are ignored.
  if (w <= 0 || h <= 0 || texture.pixels.size() < static_cast<size_t>(w) * h * 4) return rgb;
  rgb.resize(static_cast<size_t>(w) * h * 3);
  // Engine textures keep their rows from the top, as the PNG does.
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    // Pixel 5 reads bytes 20 to 22 and writes bytes 15 to 17; its alpha, byte 23, is skipped.
    rgb[i * 3] = texture.pixels[i * 4];
    rgb[i * 3 + 1] = texture.pixels[i * 4 + 1];
    rgb[i * 3 + 2] = texture.pixels[i * 4 + 2];
  }
  return rgb;
}

std::shared_ptr<Texture2D> CaptureFiles::FromRgbaRowsFromTop(int width, int height,
                                                             const std::vector<unsigned char>& rgba) {
  auto t = std::make_shared<Texture2D>();
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return t;
  t->width = width;
  t->height = height;
  t->pixels.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(width) * height * 4));
  ++t->version;
  return t;
}

bool CaptureFiles::WritePng(const Texture2D& texture, const std::string& path, std::string* error) {
  std::vector<unsigned char> rgb = RgbRowsFromTop(texture);
  if (rgb.empty()) {
    if (error) *error = "the picture is empty";
    return false;
  }
  std::vector<uint8_t> png;
  if (!EncodePng(rgb.data(), texture.width, texture.height, 3, png, error)) return false;
  // The view carries its length because PNG data contains zero bytes.
  return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error);
}

}  // namespace arstage
