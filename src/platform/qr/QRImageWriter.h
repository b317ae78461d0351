#pragma once
// QR code pictures made with ZXing's writer: for the payload tool and for tests that
// need real codes in camera pictures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arstage {

struct QRImage {
  int width = 0, height = 0;
  std::vector<uint8_t> gray;  // rows from the top; 0 dark module, 255 light
};

struct QRImageOptions {
  int modulePixels = 4;  // picture pixels per module
  int quietModules = 4;  // light border around the code, in modules
  int eccLevel = -1;     // ZXing's 0..8; -1 for the writer's default
};

// nullopt (with the reason) when the text does not fit a QR code or the options are
// out of range.
std::optional<QRImage> MakeQRImage(const std::string& text, const QRImageOptions& options = {},
                                   std::string* error = nullptr);
// Writes the picture as an 8-bit grey PNG, through a temporary file renamed over the
// target, so that a failed write leaves no half file.
bool WriteQRPng(const QRImage& image, const std::string& path, std::string* error = nullptr);

}  // namespace arstage
