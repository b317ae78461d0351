/*
 * Turns text into a grey QR picture and saves such a picture as a PNG. MakeQRImage lets ZXing lay
 * out the modules, then does the scaling and the light border itself; WriteQRPng accepts a picture
 * only if its buffer matches its dimensions. Both fill error only when the caller passed one.
 */
#include "platform/qr/QRImageWriter.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <stb_image_write.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace arstage {

std::optional<QRImage> MakeQRImage(const std::string& text, const QRImageOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<QRImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (options.modulePixels < 1 || options.modulePixels > 64) return fail("module size must be 1 to 64 pixels");
  if (options.quietModules < 0 || options.quietModules > 40) return fail("quiet zone must be 0 to 40 modules");
  if (options.eccLevel < -1 || options.eccLevel > 8) return fail("error correction level must be 0 to 8");
  try {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // No margin from ZXing, because the quiet zone is added below and would otherwise be counted
    // twice.
    writer.setMargin(0).setEncoding(ZXing::CharacterSet::UTF8);
    if (options.eccLevel >= 0) writer.setEccLevel(options.eccLevel);
    // Size 0: one matrix cell per module; the picture is scaled here.
    ZXing::BitMatrix m = writer.encode(text, 0, 0);
    if (m.width() <= 0 || m.height() <= 0) return fail("the writer made no code");
    const int q = options.quietModules, s = options.modulePixels;
    QRImage img;
    // A code of 21 modules with the default options gives (21 + 2 * 4) * 4 = 116 pixels a side.
    img.width = (m.width() + 2 * q) * s;
    img.height = (m.height() + 2 * q) * s;
    img.gray.assign(static_cast<size_t>(img.width) * img.height, 255);
    // The buffer starts out light, so only dark modules are painted, each as a square of s by s
    // pixels. With the defaults, module (0, 0) covers pixels 16 to 19 in both directions.
    for (int y = 0; y < m.height(); ++y)
      for (int x = 0; x < m.width(); ++x)
        if (m.get(x, y))
          for (int dy = 0; dy < s; ++dy)
            for (int dx = 0; dx < s; ++dx)
              img.gray[static_cast<size_t>((y + q) * s + dy) * img.width + (x + q) * s + dx] = 0;
    return img;
  } catch (const std::exception& e) {
    return fail(std::string("the text does not fit a QR code: ") + e.what());
  }
}

bool WriteQRPng(const QRImage& image, const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  if (image.width <= 0 || image.height <= 0 || image.gray.size() != static_cast<size_t>(image.width) * image.height) {
    if (error) *error = "empty picture";
    return false;
  }
  const fs::path target(path);
  // Placed beside the target, so the rename stays within one directory.
  const fs::path temp = target.string() + ".part";
  if (!stbi_write_png(temp.string().c_str(), image.width, image.height, 1, image.gray.data(), image.width)) {
    std::error_code ec;
    fs::remove(temp, ec);
    if (error) *error = "cannot write " + temp.string();
    return false;
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    if (error) *error = "cannot write " + path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace arstage
