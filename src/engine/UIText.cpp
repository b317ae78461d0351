#include "engine/UIText.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

namespace {

// Decodes one UTF-8 character at i (advancing i); malformed bytes count as one character.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c >> 5) == 0x6 && cont(i + 1)) {
    uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if ((c >> 4) == 0xE && cont(i + 1) && cont(i + 2)) {
    uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                  (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    i += 3;
    return cp;
  }
  if ((c >> 3) == 0x1E && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                  ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    i += 4;
    return cp;
  }
  ++i;
  return 0xFFFD;
}

// Characters of scripts written without spaces: a line may break before and after them.
bool IsWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Japanese line-breaking rules: these never start a line...
bool NoLineStart(uint32_t cp) {
  static constexpr char32_t kChars[] = U"、。，．・：；？！ー」』）］｝〉》〕】〙〗〟’”｠»ゝゞヽヾ々〻ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ‐゠–〜～…‥,.!?:;)]}%";
  for (char32_t c : kChars)
    if (c && c == cp) return true;
  return false;
}
// ...and these never end one.
bool NoLineEnd(uint32_t cp) {
  static constexpr char32_t kChars[] = U"「『（［｛〈《〔【〘〖〝‘“｟«([{";
  for (char32_t c : kChars)
    if (c && c == cp) return true;
  return false;
}

bool IsSpace(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0; }

// One character (or ligature cluster) of a shaped paragraph.
struct Unit {
  size_t byteStart, byteEnd;
  size_t glyphStart, glyphEnd;
  float advance;
  uint32_t first, last;  // first and last code point
  bool space;
  bool breakBefore;  // a line may start here
};

struct Paragraph {
  std::vector<IFontService::Glyph> glyphs;
  std::vector<Unit> units;
};

void ShapeParagraph(IFontService& fonts, std::string_view text, FontStyle style, Paragraph& p) {
  p.glyphs.clear();
  p.units.clear();
  if (text.empty()) return;
  fonts.Shape(text, style, p.glyphs);
  // Glyphs of a left-to-right run come in cluster order; group them by cluster.
  std::vector<size_t> starts;  // byte offsets of code points
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    NextCodepoint(text, i);
  }
  size_t g = 0;
  for (size_t k = 0; k < starts.size();) {
    size_t byteStart = starts[k];
    // The cluster covers code points up to the next glyph cluster start.
    size_t glyphStart = g;
    float adv = 0;
    size_t clusterEnd = text.size();
    while (g < p.glyphs.size() && p.glyphs[g].cluster <= byteStart) {
      adv += p.glyphs[g].advance;
      ++g;
    }
    if (g < p.glyphs.size()) clusterEnd = p.glyphs[g].cluster;
    size_t k2 = k + 1;
    while (k2 < starts.size() && starts[k2] < clusterEnd) ++k2;
    size_t byteEnd = k2 < starts.size() ? starts[k2] : text.size();
    size_t i = byteStart;
    uint32_t first = NextCodepoint(text, i);
    uint32_t last = first;
    for (size_t j = k + 1; j < k2; ++j) {
      size_t q = starts[j];
      last = NextCodepoint(text, q);
    }
    p.units.push_back({byteStart, byteEnd, glyphStart, g, adv, first, last, IsSpace(first), false});
    k = k2;
  }
  for (size_t u = 1; u < p.units.size(); ++u) {
    const Unit& prev = p.units[u - 1];
    Unit& cur = p.units[u];
    bool allowed = false;
    if (prev.space && !cur.space) allowed = true;
    if ((IsWide(cur.first) || IsWide(prev.last)) && !cur.space) allowed = true;
    if (NoLineStart(cur.first) || NoLineEnd(prev.last)) allowed = false;
    cur.breakBefore = allowed;
  }
}

struct LineSpan {
  size_t begin, end;  // units
};

// Greedy line filling; trailing spaces hang past the edge.
void BreakLines(const Paragraph& p, float fontSize, float width, bool wrap, std::vector<LineSpan>& out) {
  const size_t n = p.units.size();
  if (n == 0) {
    out.push_back({0, 0});
    return;
  }
  size_t start = 0;
  while (start < n) {
    float w = 0;
    size_t lastBreak = start;  // a break opportunity after start (0: none)
    size_t i = start;
    for (; i < n; ++i) {
      const Unit& u = p.units[i];
      if (i > start && u.breakBefore) lastBreak = i;
      float next = w + u.advance * fontSize;
      if (wrap && !u.space && next > width + 1e-3f && i > start) {
        size_t cut = lastBreak > start ? lastBreak : i;
        out.push_back({start, cut});
        start = cut;
        // Spaces at the start of the next line are dropped.
        while (start < n && p.units[start].space) ++start;
        goto next_line;
      }
      w = next;
    }
    out.push_back({start, n});
    return;
  next_line:;
  }
}

float SpanWidth(const Paragraph& p, LineSpan s, float fontSize, bool trimTrailingSpace) {
  size_t end = s.end;
  if (trimTrailingSpace)
    while (end > s.begin && p.units[end - 1].space) --end;
  float w = 0;
  for (size_t i = s.begin; i < end; ++i) w += p.units[i].advance;
  return w * fontSize;
}

std::vector<std::string_view> SplitParagraphs(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::string_view para = text.substr(start, i - start);
      if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
      out.push_back(para);
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

void FontlessService::Shape(std::string_view utf8, FontStyle, std::vector<Glyph>& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    size_t at = i;
    uint32_t cp = NextCodepoint(utf8, i);
    out.push_back({cp, static_cast<uint32_t>(at), IsWide(cp) ? 1.0f : 0.5f, 0, 0});
  }
}

IFontService& CurrentFontService() {
  static FontlessService fontless;
  Engine* e = Engine::Current();
  if (!e) return fontless;
  auto s = e->services().Get<IFontService>();
  return s ? *s : fontless;
}

TextLayout LayoutText(IFontService& fonts, std::string_view text, const TextSettings& st, float boxWidth,
                      float boxHeight) {
  TextLayout out;
  out.fontSize = st.fontSize;
  out.style = st.style;
  const float size = st.fontSize > 0 ? st.fontSize : 0;
  IFontService::Metrics m = fonts.GetMetrics(st.style);
  const float lineHeight = m.lineHeight * size * (st.lineSpacing > 0 ? st.lineSpacing : 1);
  // The glyphs' em box sits in the middle of each line.
  const float glyphBox = (m.ascender - m.descender) * size;
  const float baselineFromTop = (lineHeight - glyphBox) / 2 + m.ascender * size;
  const bool wrap = st.horizontalOverflow == HorizontalWrapMode::Wrap;

  struct Built {
    Paragraph para;
    std::vector<LineSpan> spans;
    size_t byteOffset;
  };
  std::vector<Built> paras;
  size_t totalLines = 0;
  for (std::string_view ptext : SplitParagraphs(text)) {
    Built b;
    b.byteOffset = static_cast<size_t>(ptext.data() - text.data());
    ShapeParagraph(fonts, ptext, st.style, b.para);
    BreakLines(b.para, size, boxWidth, wrap, b.spans);
    totalLines += b.spans.size();
    paras.push_back(std::move(b));
  }

  // How many lines are shown.
  size_t keep = totalLines;
  if (st.maxLines > 0) keep = std::min(keep, static_cast<size_t>(st.maxLines));
  if (st.verticalOverflow == VerticalWrapMode::Truncate && lineHeight > 0) {
    size_t fit = static_cast<size_t>(std::floor((boxHeight + 1e-3f) / lineHeight));
    keep = std::min(keep, std::max<size_t>(fit, 1));
  }
  out.truncated = keep < totalLines;

  // The ellipsis glyphs, shaped once when needed.
  Paragraph dots;
  float dotsWidth = 0;
  std::string dotsText;
  // The Japanese ellipsis sits mid-height, which looks out of place after Latin letters:
  // those get three full stops on the baseline.
  auto needDots = [&](bool wide) {
    dotsText = wide ? "…" : "...";
    ShapeParagraph(fonts, dotsText, st.style, dots);
    dotsWidth = 0;
    for (auto& g : dots.glyphs) dotsWidth += g.advance * size;
  };

  struct Placed {
    const Built* b;
    LineSpan span;
    bool ellipsis;
  };
  std::vector<Placed> lines;
  for (const Built& b : paras)
    for (LineSpan s : b.spans) {
      if (lines.size() >= keep) break;
      lines.push_back({&b, s, false});
    }
  if (st.ellipsis && !lines.empty()) {
    Placed& last = lines.back();
    bool cutHere = out.truncated;
    // An unwrapped line wider than the box is cut too.
    if (!wrap && SpanWidth(last.b->para, last.span, size, true) > boxWidth + 1e-3f) cutHere = true;
    if (cutHere) {
      LineSpan& s = last.span;
      const Paragraph& p = last.b->para;
      bool wide = s.end > s.begin && IsWide(p.units[s.end - 1].last);
      needDots(wide);
      // Trim characters until the line and the ellipsis fit.
      while (s.end > s.begin && SpanWidth(p, s, size, true) + dotsWidth > boxWidth + 1e-3f) --s.end;
      while (s.end > s.begin && p.units[s.end - 1].space) --s.end;
      // Decided by the character the dots now follow.
      bool wideNow = s.end > s.begin && IsWide(p.units[s.end - 1].last);
      if (wideNow != wide) {
        needDots(wideNow);
        while (s.end > s.begin && SpanWidth(p, s, size, true) + dotsWidth > boxWidth + 1e-3f) --s.end;
      }
      last.ellipsis = true;
      out.truncated = true;
      out.ellipsized = true;
    }
  }
  const float blockHeight = lineHeight * static_cast<float>(lines.size());
  out.height = lineHeight * static_cast<float>(std::max<size_t>(lines.size(), 1));
  int col = static_cast<int>(st.alignment) % 3, row = static_cast<int>(st.alignment) / 3;
  float top;  // y of the block's top edge, from the box's bottom
  if (row == 0) top = boxHeight;
  else if (row == 1) top = (boxHeight + blockHeight) / 2;
  else top = blockHeight;

  for (size_t li = 0; li < lines.size(); ++li) {
    const Placed& pl = lines[li];
    const Paragraph& p = pl.b->para;
    TextLayout::Line line;
    line.firstGlyph = out.glyphs.size();
    float w = SpanWidth(p, pl.span, size, true) + (pl.ellipsis ? dotsWidth : 0);
    line.width = w;
    out.width = std::max(out.width, w);
    if (col == 0) line.x = 0;
    else if (col == 1) line.x = (boxWidth - w) / 2;
    else line.x = boxWidth - w;
    line.baseline = top - baselineFromTop - lineHeight * static_cast<float>(li);
    line.byteStart = pl.b->byteOffset + (pl.span.begin < p.units.size() ? p.units[pl.span.begin].byteStart : 0);
    // The line's text leaves out the spaces that hang at its end.
    size_t shownEnd = pl.span.end;
    while (shownEnd > pl.span.begin && p.units[shownEnd - 1].space) --shownEnd;
    line.byteEnd = shownEnd > pl.span.begin ? pl.b->byteOffset + p.units[shownEnd - 1].byteEnd : line.byteStart;
    float pen = line.x;
    auto place = [&](const IFontService::Glyph& g) {
      out.glyphs.push_back({g.id, pen + g.dx * size, line.baseline + g.dy * size});
      if (g.id == 0) ++out.missingGlyphs;
      pen += g.advance * size;
    };
    for (size_t u = pl.span.begin; u < pl.span.end; ++u)
      for (size_t gi = p.units[u].glyphStart; gi < p.units[u].glyphEnd; ++gi) place(p.glyphs[gi]);
    if (pl.ellipsis)
      for (auto& g : dots.glyphs) place(g);
    line.glyphCount = out.glyphs.size() - line.firstGlyph;
    if (li) out.shownText += '\n';
    out.shownText += std::string(text.substr(line.byteStart, line.byteEnd - line.byteStart));
    if (pl.ellipsis) out.shownText += dotsText;
    out.lines.push_back(line);
  }
  return out;
}

float MeasureTextWidth(IFontService& fonts, std::string_view text, float fontSize, FontStyle style) {
  float best = 0;
  Paragraph p;
  for (std::string_view ptext : SplitParagraphs(text)) {
    ShapeParagraph(fonts, ptext, style, p);
    LineSpan all{0, p.units.size()};
    // Spaces at the end count: a caption followed by a copy of itself keeps its gap.
    best = std::max(best, SpanWidth(p, all, fontSize, false));
  }
  return best;
}

float MeasureTextHeight(IFontService& fonts, std::string_view text, const TextSettings& settings, float width) {
  TextSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.ellipsis = false;
  return LayoutText(fonts, text, s, width, 0).height;
}

}  // namespace arstage
