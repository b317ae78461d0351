#pragma once
// The files of capture and sharing: the temporary picture the share screen shows, and the
// gallery copies named after the local time. Names come from the app's own clock only.
#include <memory>
#include <string>
#include <vector>

namespace arstage {

struct Texture2D;

struct CaptureFiles {
  static constexpr const char* TEMP_SCREENSHOT = "TempScreenshot.png";
  static constexpr const char* FILE_PREFIX = "ARSTAGE_";

  // The temporary cache directory's "TempScreenshot.png".
  static std::string TemporaryScreenshotPath();
  // The local time as "yyyyMMddHHmmssfff".
  static std::string LocalTimeStamp();
  // "ARSTAGE_" + the local time + ".png", moved on by a millisecond while a file of that
  // name is in folder (two copies in one millisecond must not overwrite each other).
  static std::string NewGalleryFileName(const std::string& folder);

  // The picture as 8-bit RGB rows from the top (what the PNG holds).
  static std::vector<unsigned char> RgbRowsFromTop(const Texture2D& texture);
  // A texture from RGBA rows from the top (what the decoder and the renderer give).
  static std::shared_ptr<Texture2D> FromRgbaRowsFromTop(int width, int height, const std::vector<unsigned char>& rgba);
  // Encodes the texture as an RGB PNG and writes it whole or not at all.
  static bool WritePng(const Texture2D& texture, const std::string& path, std::string* error);
};

}  // namespace arstage
