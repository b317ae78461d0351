/*
 * Works out where a graphic sits and how large it is, and measures and lays out text. Rect, node
 * and size queries go through the layout system when the object has a layout inside a canvas, and
 * otherwise fall back to a plain rect in screen pixels. Text gathers its fields into one settings
 * value, which both the height measurement and the cached glyph layout use.
 */
#include "engine/UI.h"

#include "engine/UIText.h"

namespace arstage {

Rect Graphic::ScreenRect() const {
  if (HasLayout()) {
    UiNode n = uilayout::Resolve(gameObject());
    if (n.inCanvas) return n.ScreenRectOf(n.LocalRect());
  }
  // A rect without area means the whole screen: 0 by 50 on a 1080 by 1920 screen gives 0, 0, 1080,
  // 1920.
  if (rect.width <= 0 || rect.height <= 0)
    return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
  return rect;
}

UiNode Graphic::Node() const {
  if (HasLayout()) {
    UiNode n = uilayout::Resolve(gameObject());
    if (n.inCanvas) return n;
  }
  // A legacy rect: one unit per screen pixel, the pivot at its lower-left corner.
  Rect r = ScreenRect();
  UiNode n;
  n.inCanvas = false;
  n.size = {r.width, r.height};
  n.pivot = {0, 0};
  n.matrix = UiMatrix::Translate(r.x, r.y);
  return n;
}

Vector2 Graphic::Size() const { return Node().size; }

Vector2 Image::NativeSize() const {
  if (!texture || texture->width <= 0 || texture->height <= 0) return {};
  return {static_cast<float>(texture->width), static_cast<float>(texture->height)};
}

TextSettings Text::Settings() const {
  TextSettings s;
  s.fontSize = fontSize;
  s.style = fontStyle;
  s.alignment = alignment;
  s.horizontalOverflow = horizontalOverflow;
  s.verticalOverflow = verticalOverflow;
  s.ellipsis = ellipsis;
  s.lineSpacing = lineSpacing;
  s.maxLines = maxLines;
  return s;
}

float Text::preferredWidth() const { return MeasureTextWidth(CurrentFontService(), text, fontSize, fontStyle); }

float Text::PreferredHeightForWidth(float width) const {
  TextSettings s = Settings();
  // Unwrapped lines do not depend on the box, so the caller's width is replaced by one no line
  // reaches.
  if (s.horizontalOverflow == HorizontalWrapMode::Overflow) width = 1e9f;
  return MeasureTextHeight(CurrentFontService(), text, s, width);
}

float Text::preferredHeight() const { return PreferredHeightForWidth(Size().x); }

const TextLayout& Text::GetLayout() const {
  Vector2 box = Size();
  TextSettings s = Settings();
  IFontService* fonts = &CurrentFontService();
  // The cached layout is rebuilt when the text, settings, box size or font service differ from the
  // last call. The returned reference points into this cache, so a later rebuild changes what it
  // refers to.
  if (!layout_ || layoutText_ != text || !(layoutSettings_ == s) || !(layoutBox_ == box) || layoutFonts_ != fonts) {
    layout_ = LayoutText(*fonts, text, s, box.x, box.y);
    layoutText_ = text;
    layoutSettings_ = s;
    layoutBox_ = box;
    layoutFonts_ = fonts;
  }
  return *layout_;
}

void Canvas::ForceUpdateCanvases() { uilayout::Rebuild(); }

}  // namespace arstage
