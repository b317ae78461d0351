#pragma once
// What the UI of the loaded scenes looks like this frame, as plain data a renderer draws
// in order: rectangles (solid, rounded, outlined), pictures (plain or 9-sliced) and
// glyphs, in screen pixels (origin bottom-left), each with its clip rect. Canvases come
// in canvas order (sorting order, then scene load order, then hierarchy order), and
// canvas-group alpha and button tints are already in the colours.
//
// Images name a built-in shape by `sprite` when they have no texture:
//   "Circle"   a filled circle (a rounded rect with the full radius)
//   "Spinner"  eight dots round a ring, fading behind the leading one (turned by a rotator)
//   "Tap"      a ring round a dot: "touch here"
//   "RadioOn", "RadioOff"  a radio button's ring, with its dot when chosen
//   "FadeDown", "FadeUp"  white fading to clear downwards (opaque at the top) or upwards
//   "SwitchCamera"  two arrows round a circle
//   "Check", "ChevronLeft", "ChevronRight", "Close", "Plus", "Menu", "SwitchCamera"  line icons
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/UIText.h"

namespace arstage {

struct Texture2D;

struct UiPrimitive {
  enum class Kind { Shape, Picture, Glyph };
  Kind kind = Kind::Shape;
  // Corners on screen: bottom-left, top-left, top-right, bottom-right (may be turned).
  Vector2 corners[4];
  // Picture coordinates of the corners, (0, 0) at the picture's bottom-left.
  Vector2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  Color color = Color::White();
  // Shape: rounded corners and an inner outline, in screen pixels; size is the rect's.
  float radius = 0;
  float outline = 0;
  Color outlineColor = Color::Clear();
  Vector2 size;
  // Picture: the texture (rows top to bottom).
  std::shared_ptr<Texture2D> texture;
  // Glyph: the font's glyph at a pixel size; corners[0] is the pen position on the baseline.
  uint32_t glyph = 0;
  FontStyle style = FontStyle::Normal;
  float pixelSize = 0;
  // Nothing outside this screen rect is drawn.
  bool clipped = false;
  Rect clip;
};

struct UiDrawList {
  std::vector<UiPrimitive> items;
  int screenWidth = 0, screenHeight = 0;
  // Fills the list from every loaded scene's canvases (after laying them out).
  void Build();
  void Clear() { items.clear(); }
};

// The picture of a built-in shape (null for an unknown name); made once and kept.
std::shared_ptr<Texture2D> BuiltInSprite(const std::string& name);

}  // namespace arstage
