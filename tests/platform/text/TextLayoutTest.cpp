// Text with the real font: shaped by HarfBuzz from Noto Sans CJK, measured, wrapped at
// spaces (Latin) and between characters (Japanese, with its line-breaking rules), cut
// with an ellipsis, aligned.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/UIText.h"
#include "platform/text/FontLibrary.h"

using namespace arstage;

namespace {

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    fonts = FontLibrary::Load(&error);
    if (!fonts) GTEST_SKIP() << error;
  }
  TextLayout Lay(const std::string& text, float width, float height = 10000, TextSettings s = {}) {
    return LayoutText(*fonts, text, s, width, height);
  }
  static std::vector<std::string> Lines(const TextLayout& l) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : l.shownText) {
      if (c == '\n') out.push_back(cur), cur.clear();
      else cur += c;
    }
    out.push_back(cur);
    return out;
  }
  std::shared_ptr<FontLibrary> fonts;
};

const char* kLatin = "Point the camera at a printed marker or a QR code to see what it holds.";
const char* kJapanese = "カメラを印刷されたマーカーやQRコードに向けると、登録されたコンテンツが表示されます。";

TEST_F(TextLayoutTest, WidthsAreMeasuredFromTheFont) {
  EXPECT_TRUE(fonts->HasFont());
  // Proportional Latin: narrow letters take less room than wide ones.
  float narrow = MeasureTextWidth(*fonts, "iiiiiiiiii", 40), wide = MeasureTextWidth(*fonts, "MMMMMMMMMM", 40);
  EXPECT_LT(narrow * 2, wide);
  // Japanese characters are about one em wide (the font kerns a few kana pairs).
  EXPECT_NEAR(MeasureTextWidth(*fonts, "日本語のテキスト", 40), 8 * 40, 8 * 40 * 0.02f);
  // Widths scale with the size; the widest line of several counts.
  float w40 = MeasureTextWidth(*fonts, "Hello", 40);
  EXPECT_NEAR(MeasureTextWidth(*fonts, "Hello", 80), 2 * w40, 0.01f);
  EXPECT_NEAR(MeasureTextWidth(*fonts, "Hi\nHello\nHey", 40), w40, 0.01f);
  // Every character has a glyph: no boxes.
  EXPECT_EQ(Lay(kLatin, 1e6f).missingGlyphs, 0);
  EXPECT_EQ(Lay(kJapanese, 1e6f).missingGlyphs, 0);
  EXPECT_GT(Lay("\xEE\x80\x80", 1e6f).missingGlyphs, 0);  // a private-use character has none
}

TEST_F(TextLayoutTest, LatinWrapsAtSpacesWithinTheWidth) {
  TextSettings s;
  s.fontSize = 40;
  const float width = 500;
  TextLayout l = Lay(kLatin, width, 10000, s);
  ASSERT_GE(l.lines.size(), 3u);
  std::string joined;
  for (const std::string& line : Lines(l)) {
    EXPECT_LE(MeasureTextWidth(*fonts, line, 40), width + 0.01f) << line;
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, kLatin);  // no word was split
  for (auto& line : l.lines) EXPECT_LE(line.width, width + 0.01f);
  // Each next line starts one line height lower.
  float lh = fonts->GetMetrics(FontStyle::Normal).lineHeight * 40;
  EXPECT_NEAR(l.lines[0].baseline - l.lines[1].baseline, lh, 0.01f);
  EXPECT_NEAR(l.height, lh * static_cast<float>(l.lines.size()), 0.01f);
  // A word longer than the line breaks inside itself.
  TextLayout longWord = Lay("Supercalifragilisticexpialidocious", 200, 10000, s);
  EXPECT_GT(longWord.lines.size(), 1u);
  for (auto& line : longWord.lines) EXPECT_LE(line.width, 200.01f);
}

TEST_F(TextLayoutTest, JapaneseWrapsBetweenCharactersKeepingItsRules) {
  TextSettings s;
  s.fontSize = 40;
  // 10 characters a line: the comma after 「ると」 would start line 3 and is kept back.
  TextLayout l = Lay(kJapanese, 400, 10000, s);
  std::vector<std::string> lines = Lines(l);
  ASSERT_GE(lines.size(), 4u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(MeasureTextWidth(*fonts, line, 40), 400.01f) << line;
    EXPECT_NE(line.rfind("、", 0), 0u) << "a line starts with a comma: " << line;
    EXPECT_NE(line.rfind("。", 0), 0u) << "a line starts with a full stop: " << line;
    EXPECT_NE(line.rfind("ー", 0), 0u) << "a line starts with a long vowel mark: " << line;
    joined += line;
  }
  EXPECT_EQ(joined, kJapanese);
  // Lines are full except where a rule moved a character on.
  EXPECT_GE(l.lines[0].width, 360);
}

TEST_F(TextLayoutTest, EllipsisCutsWhatDoesNotFit) {
  TextSettings s;
  s.fontSize = 40;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.ellipsis = true;
  // After Japanese the Japanese ellipsis, after Latin three full stops on the baseline.
  for (auto [text, tail] : {std::pair{kLatin, std::string("...")}, std::pair{kJapanese, std::string("…")}}) {
    TextLayout l = Lay(text, 420, 100, s);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_TRUE(l.ellipsized);
    EXPECT_LE(l.lines[0].width, 420.01f);
    EXPECT_GT(l.lines[0].width, 300);  // as much as fits is kept
    EXPECT_EQ(l.shownText.substr(l.shownText.size() - tail.size()), tail) << l.shownText;
    EXPECT_EQ(std::string(text).rfind(l.shownText.substr(0, l.shownText.size() - tail.size()), 0), 0u);
  }
  // A text that fits is left alone.
  TextLayout fits = Lay("Short", 420, 100, s);
  EXPECT_FALSE(fits.ellipsized);
  EXPECT_EQ(fits.shownText, "Short");
  // Wrapped text cut by the box's height: two lines, the second ending in the ellipsis.
  s.horizontalOverflow = HorizontalWrapMode::Wrap;
  float lh = fonts->GetMetrics(FontStyle::Normal).lineHeight * 40;
  TextLayout two = Lay(kLatin, 500, lh * 2.5f, s);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_TRUE(two.truncated);
  EXPECT_LE(two.lines[1].width, 500.01f);
  EXPECT_EQ(Lines(two)[1].substr(Lines(two)[1].size() - 3), "...");
  // Without the ellipsis the extra lines just go.
  s.ellipsis = false;
  TextLayout cut = Lay(kLatin, 500, lh * 2.5f, s);
  EXPECT_EQ(cut.lines.size(), 2u);
  EXPECT_TRUE(cut.truncated);
  EXPECT_FALSE(cut.ellipsized);
}

TEST_F(TextLayoutTest, AlignmentPlacesLinesInTheBox) {
  TextSettings s;
  s.fontSize = 40;
  float w = MeasureTextWidth(*fonts, "Centre", 40);
  struct Case {
    TextAnchor anchor;
    float x;
  } cases[] = {{TextAnchor::UpperLeft, 0}, {TextAnchor::MiddleCenter, (600 - w) / 2}, {TextAnchor::LowerRight, 600 - w}};
  for (auto& c : cases) {
    s.alignment = c.anchor;
    TextLayout l = Lay("Centre", 600, 300, s);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_NEAR(l.lines[0].x, c.x, 0.01f);
  }
  // Middle: the glyph box is centred in the text box.
  s.alignment = TextAnchor::MiddleCenter;
  auto m = fonts->GetMetrics(FontStyle::Normal);
  TextLayout mid = Lay("Centre", 600, 300, s);
  float glyphMiddle = mid.lines[0].baseline + (m.ascender + m.descender) / 2 * 40;
  EXPECT_NEAR(glyphMiddle, 150, 0.01f);
}

TEST_F(TextLayoutTest, BoldIsWiderAndRasterisesInk) {
  float normal = MeasureTextWidth(*fonts, "Settings", 40, FontStyle::Normal);
  float bold = MeasureTextWidth(*fonts, "Settings", 40, FontStyle::Bold);
  EXPECT_GT(bold, normal);
  std::vector<IFontService::Glyph> glyphs;
  fonts->Shape("語", FontStyle::Normal, glyphs);
  ASSERT_EQ(glyphs.size(), 1u);
  IFontService::Bitmap bm;
  ASSERT_TRUE(fonts->Rasterize(glyphs[0].id, FontStyle::Normal, 48, bm));
  EXPECT_GT(bm.width, 30);
  EXPECT_GT(bm.height, 30);
  int ink = 0;
  for (uint8_t c : bm.coverage) ink += c > 128;
  EXPECT_GT(ink, 200);
  // A space has nothing to draw.
  fonts->Shape(" ", FontStyle::Normal, glyphs);
  EXPECT_FALSE(fonts->Rasterize(glyphs[0].id, FontStyle::Normal, 48, bm));
}

}  // namespace
