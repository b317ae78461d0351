#pragma once
// The font service over Noto Sans CJK (one family for Latin and Japanese): HarfBuzz
// shapes, FreeType rasterises. The font files are looked for at run time:
//   $ARSTAGE_FONT_DIR, then <program>/../share/arstage/fonts, then the system's Noto CJK
//   folders (Debian's fonts-noto-cjk puts them in /usr/share/fonts/opentype/noto).
// The Japanese face of the collection is used, so shared characters take their
// Japanese forms. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/UIText.h"

namespace arstage {

class FontLibrary : public IFontService {
 public:
  // Null with *error when no usable font file is found.
  static std::shared_ptr<FontLibrary> Load(std::string* error = nullptr);
  // From given files (bold may be empty: the regular face is emboldened).
  static std::shared_ptr<FontLibrary> LoadFiles(const std::string& regular, const std::string& bold,
                                                std::string* error = nullptr);
  // The folders searched, in order.
  static std::vector<std::string> SearchFolders();
  ~FontLibrary() override;

  void Shape(std::string_view utf8, FontStyle style, std::vector<Glyph>& out) override;
  Metrics GetMetrics(FontStyle style) override;
  bool Rasterize(uint32_t glyph, FontStyle style, int pixelSize, Bitmap& out) override;
  bool HasFont() const override { return true; }
  std::string Describe() const override;

  struct Impl;

 private:
  explicit FontLibrary(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Installs the font service into the current engine (logs an error and leaves the
// stand-in when no font is found). Returns whether a font is in place.
bool InstallFontService();

}  // namespace arstage
