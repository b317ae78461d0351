#pragma once
// Pictures to and from files and bytes for the tracker and its tools: PNG (libpng) and
// JPEG (libjpeg), plus BMP and WebP for folders of camera pictures. The results are
// those of OpenCV's own image codecs, pixel for pixel: 8-bit BGR (or gray) whatever the
// file holds (16-bit samples cut to 8, alpha dropped, not blended; palettes and gray
// expanded), a JPEG's EXIF orientation applied, and the gray conversion the codec itself
// does (libjpeg's luma, libpng's RGB-to-gray), so that a marker set decodes to the same
// pixels whoever built it.
#include <cstdint>
#include <opencv2/core.hpp>
#include <span>
#include <string>
#include <vector>

namespace arstage::vision {

enum class PictureMode {
  Color,        // 8-bit BGR
  Gray,         // 8-bit gray
  GrayQuarter,  // 8-bit gray at a quarter of the width and height (a JPEG decodes it
                // directly, several times faster than the whole picture)
};

// An empty picture, with `error` set, when the bytes are no picture it reads.
cv::Mat DecodePicture(std::span<const uint8_t> bytes, PictureMode mode = PictureMode::Color,
                      std::string* error = nullptr);
cv::Mat ReadPicture(const std::string& path, PictureMode mode = PictureMode::Color, std::string* error = nullptr);

// `picture`: 8-bit gray, BGR or BGRA (a JPEG drops the alpha).
bool EncodePicturePng(const cv::Mat& picture, std::vector<uint8_t>& out, std::string* error = nullptr);
bool EncodePictureJpeg(const cv::Mat& picture, int quality, std::vector<uint8_t>& out, std::string* error = nullptr);
// PNG, or JPEG at quality 95 for a name ending in .jpg/.jpeg; written beside and renamed.
bool WritePicture(const std::string& path, const cv::Mat& picture, std::string* error = nullptr);

}  // namespace arstage::vision
