#pragma once
// Fonts as the UI needs them: shaping a run into glyphs with their advances, the face's
// vertical metrics, and a glyph's coverage at a pixel size. The platform's font library
// (HarfBuzz and FreeType over Noto Sans CJK) implements it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arstage {

enum class FontStyle { Normal = 0, Bold = 1 };

class IFontService {
 public:
  virtual ~IFontService() = default;
  // One shaped glyph: advances and offsets in em units (multiply by the font size).
  struct Glyph {
    uint32_t id = 0;       // 0 is the missing glyph
    uint32_t cluster = 0;  // byte offset of the character it came from
    float advance = 0;
    float dx = 0, dy = 0;
  };
  // Vertical metrics in em units: ascender above the baseline (positive), descender
  // below it (negative), and the distance from one baseline to the next.
  struct Metrics {
    float ascender = 0.88f;
    float descender = -0.12f;
    float lineHeight = 1.45f;
  };
  // A glyph's coverage at a pixel size: rows top to bottom; left and top place the
  // bitmap from the pen position on the baseline (top is upwards).
  struct Bitmap {
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<uint8_t> coverage;
  };

  virtual void Shape(std::string_view utf8, FontStyle style, std::vector<Glyph>& out) = 0;
  virtual Metrics GetMetrics(FontStyle style) = 0;
  // False when the glyph cannot be drawn (no font, or an empty glyph such as a space).
  virtual bool Rasterize(uint32_t glyph, FontStyle style, int pixelSize, Bitmap& out) = 0;
  // Whether real glyphs are there (false for the stand-in without a font).
  virtual bool HasFont() const = 0;
  virtual std::string Describe() const = 0;
};

}  // namespace arstage
