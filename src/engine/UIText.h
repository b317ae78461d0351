#pragma once
// Text shaping and layout. A font service (src/platform/text: HarfBuzz and FreeType over
// Noto Sans CJK, one family for Latin and Japanese) shapes a run into glyphs and
// rasterises them; the layout here breaks the glyphs into lines (at spaces, and between
// Japanese characters except where line-breaking rules forbid it), aligns them in a box,
// truncates what does not fit and ends a cut text with an ellipsis. Sizes are in the
// units of the caller (canvas units for screens).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TextAnchor.h"
#include "engine/services/FontService.h"

namespace arstage {

// Used where no font is installed (tests of code that never draws): half an em for a
// narrow character, a whole em for a wide one, and nothing to draw.
class FontlessService : public IFontService {
 public:
  void Shape(std::string_view utf8, FontStyle style, std::vector<Glyph>& out) override;
  Metrics GetMetrics(FontStyle) override { return {}; }
  bool Rasterize(uint32_t, FontStyle, int, Bitmap&) override { return false; }
  bool HasFont() const override { return false; }
  std::string Describe() const override { return "no font"; }
};

// The current engine's font service (the stand-in when none is installed).
IFontService& CurrentFontService();

enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

struct TextSettings {
  float fontSize = 36;
  FontStyle style = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  // A text cut by the box ends with an ellipsis ("…" after Japanese, "..." after Latin).
  bool ellipsis = false;
  float lineSpacing = 1;
  int maxLines = 0;  // 0: as many as fit
  bool operator==(const TextSettings&) const = default;
};

struct TextLayout {
  struct PlacedGlyph {
    uint32_t id;
    float x, y;  // pen position on the baseline, from the box's bottom-left, y up
  };
  struct Line {
    size_t firstGlyph = 0, glyphCount = 0;
    size_t byteStart = 0, byteEnd = 0;  // the source text this line shows
    float x = 0, baseline = 0, width = 0;
  };
  std::vector<PlacedGlyph> glyphs;
  std::vector<Line> lines;
  float width = 0;         // the widest line
  float height = 0;        // every line's height
  bool truncated = false;  // lines or characters were left out
  bool ellipsized = false;
  int missingGlyphs = 0;  // characters the font has no glyph for
  float fontSize = 0;
  FontStyle style = FontStyle::Normal;
  // The text shown, line by line (ellipsis included), for tests and logs.
  std::string shownText;
};

// Lays out text in a box of the given size (units of the font size).
TextLayout LayoutText(IFontService& fonts, std::string_view text, const TextSettings& settings, float boxWidth,
                      float boxHeight);
// The width of the widest line when nothing wraps (spaces at its end included).
float MeasureTextWidth(IFontService& fonts, std::string_view text, float fontSize, FontStyle style = FontStyle::Normal);
// The height the text takes wrapped to a width.
float MeasureTextHeight(IFontService& fonts, std::string_view text, const TextSettings& settings, float width);

}  // namespace arstage
