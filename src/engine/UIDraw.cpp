/*
 * Turns the loaded scenes' UI into one flat list of pictures, shapes and glyphs, ordered back to
 * front. Build has the layout brought up to date, then Visit walks each object tree, handing node,
 * alpha, clip and layer down in a copied context, while the Emit functions append primitives to
 * the current canvas' layer. The layers are sorted and joined last, so a canvas' order outranks
 * its place in the tree. Built-in icons are computed pixel by pixel and cached by name in
 * BuiltInSprite, which EmitImage asks when an image has a sprite name but no texture.
 */
#include "engine/UIDraw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "engine/SceneManager.h"
#include "engine/UI.h"
#include "engine/UIWidgets.h"

namespace arstage {

namespace {

// --- Built-in shapes ---

struct Segment {
  float x0, y0, x1, y1;
};

// Projects the point onto the segment's line and clamps the result to the two ends, which is what
// gives strokes their round caps. A segment of no length counts as a point, avoiding a division by
// zero.
float DistanceToSegment(float px, float py, const Segment& s) {
  float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0f, 1.0f) : 0;
  float cx = s.x0 + t * dx - px, cy = s.y0 + t * dy - py;
  return std::sqrt(cx * cx + cy * cy);
}

// A square white picture of n×n with coverage(px, py) in alpha; coordinates 0..1 with y
// up, the picture's rows top to bottom as every picture's are.
template <class Coverage>
std::shared_ptr<Texture2D> CoverageSprite(const std::string& name, int n, Coverage coverage) {
  auto t = std::make_shared<Texture2D>();
  t->width = t->height = n;
  t->name = name;
  // All channels start at 255, so clear pixels are white too and filtering at a rim mixes in no
  // darker colour.
  t->pixels.assign(static_cast<size_t>(n) * n * 4, 255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Sampled at pixel centres, with y turned over because row 0 is the top: for n = 96 the
      // first row asks for py = 0.995.
      const float a = coverage((x + 0.5f) / n, 1 - (y + 0.5f) / n);
      t->pixels[(static_cast<size_t>(y) * n + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255));
    }
  return t;
}

// Coverage of an edge at distance d inside (positive) or outside, antialiased over a pixel.
float Edge(float insideBy, int n) { return std::clamp(insideBy * n + 0.5f, 0.0f, 1.0f); }

// White strokes with round ends.
std::shared_ptr<Texture2D> StrokeIcon(const std::string& name, const std::vector<Segment>& segs, float width) {
  const int n = 96;
  return CoverageSprite(name, n, [&](float px, float py) {
    // Only the nearest stroke counts, so crossing strokes do not add up. With no segments the
    // distance stays huge and the picture is clear.
    float d = 1e9f;
    for (auto& s : segs) d = std::min(d, DistanceToSegment(px, py, s));
    return Edge(width / 2 - d, n);
  });
}

std::shared_ptr<Texture2D> SpinnerSprite() {
  const int n = 128;
  const float ring = 0.36f, dot = 0.085f;
  return CoverageSprite("Spinner", n, [&](float px, float py) {
    px -= 0.5f, py -= 0.5f;
    float a = 0;
    for (int k = 0; k < 8; ++k) {
      // The leading dot at the top; the ones behind it (counter-clockwise, against the
      // rotator's clockwise steps) fade.
      float ang = (90.0f + 45.0f * k) * kDeg2Rad;
      float cx = ring * std::cos(ang), cy = ring * std::sin(ang);
      float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
      // Each step back costs 0.11, so the last dot (k = 7) keeps 0.23 of the full opacity.
      a = std::max(a, Edge(dot - d, n) * (1.0f - 0.11f * k));
    }
    return a;
  });
}

// A finger's tap: a ring round a dot.
std::shared_ptr<Texture2D> TapSprite() {
  const int n = 128;
  return CoverageSprite("Tap", n, [&](float px, float py) {
    float d = std::hypot(px - 0.5f, py - 0.5f);
    float dot = Edge(0.16f - d, n);
    float ring = Edge(0.035f - std::fabs(d - 0.40f), n);
    // The faint disc reaches 0.30 and the ring runs from 0.365 to 0.435, which leaves a clear gap
    // between them.
    float halo = Edge(0.30f - d, n) * 0.35f;
    return std::max({dot, ring, halo});
  });
}

// A radio button: a ring, with a dot inside when chosen.
std::shared_ptr<Texture2D> RadioSprite(const std::string& name, bool on) {
  const int n = 128;
  return CoverageSprite(name, n, [&](float px, float py) {
    float d = std::hypot(px - 0.5f, py - 0.5f);
    // The ring spans 0.385 to 0.475, just inside the picture's edge at 0.5. It is the same for
    // both states, so switching sprites does not shift it.
    float ring = Edge(0.045f - std::fabs(d - 0.43f), n);
    float dot = on ? Edge(0.24f - d, n) : 0.0f;
    return std::max(dot, ring);
  });
}

// A vertical fade: white, opaque at one end and clear at the other.
std::shared_ptr<Texture2D> FadeSprite(const std::string& name, bool opaqueAtTop) {
  const int n = 64;
  auto t = std::make_shared<Texture2D>();
  // Every column is alike, so a few are enough; the picture is stretched sideways when drawn.
  t->width = 4;
  t->height = n;
  t->name = name;
  t->pixels.assign(static_cast<size_t>(4) * n * 4, 255);
  for (int y = 0; y < n; ++y) {
    float f = (y + 0.5f) / n;  // 0 at the top row
    float a = opaqueAtTop ? 1 - f : f;
    a = a * a;  // soft towards the clear end
    for (int x = 0; x < 4; ++x)
      t->pixels[(static_cast<size_t>(y) * 4 + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255));
  }
  return t;
}

// Two arrows chasing each other round a circle: "switch the camera".
std::vector<Segment> SwitchCameraStrokes() {
  std::vector<Segment> out;
  const float r = 0.28f, cx = 0.5f, cy = 0.5f;
  for (int half = 0; half < 2; ++half) {
    // The arcs run from 20 to 160 and from 200 to 340 degrees, leaving gaps of 40 degrees for the
    // heads.
    float start = half == 0 ? 20.0f : 200.0f, end = start + 140.0f;
    float px = 0, py = 0;
    for (int i = 0; i <= 12; ++i) {
      float a = (start + (end - start) * i / 12.0f) * kDeg2Rad;
      float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
      // The first point only sets where the arc starts; the 13 points give 12 strokes.
      if (i) out.push_back({px, py, x, y});
      px = x, py = y;
    }
    // The arrow's head at the end of the arc, pointing along it.
    float a = end * kDeg2Rad;
    float tx = -std::sin(a), ty = std::cos(a);  // the way the arc goes
    float nx = std::cos(a), ny = std::sin(a);
    // px, py still hold the arc's last point. Each stroke of the head goes back 0.12 along the arc
    // and 0.08 to one side.
    out.push_back({px, py, px - 0.12f * tx + 0.08f * nx, py - 0.12f * ty + 0.08f * ny});
    out.push_back({px, py, px - 0.12f * tx - 0.08f * nx, py - 0.12f * ty - 0.08f * ny});
  }
  return out;
}

// Stroke coordinates have y up, as CoverageSprite passes them. An unknown name gives null, which
// EmitImage draws as a plain shape; "Circle" is handled there and has no picture here.
std::shared_ptr<Texture2D> MakeSprite(const std::string& name) {
  const float w = 0.085f;
  if (name == "FadeDown") return FadeSprite(name, true);
  if (name == "FadeUp") return FadeSprite(name, false);
  if (name == "SwitchCamera") return StrokeIcon(name, SwitchCameraStrokes(), 0.075f);
  if (name == "Spinner") return SpinnerSprite();
  if (name == "Tap") return TapSprite();
  if (name == "RadioOn" || name == "RadioOff") return RadioSprite(name, name == "RadioOn");
  if (name == "Check") return StrokeIcon(name, {{0.22f, 0.52f, 0.42f, 0.32f}, {0.42f, 0.32f, 0.78f, 0.70f}}, w);
  if (name == "ChevronLeft") return StrokeIcon(name, {{0.62f, 0.20f, 0.36f, 0.50f}, {0.36f, 0.50f, 0.62f, 0.80f}}, w);
  if (name == "ChevronRight") return StrokeIcon(name, {{0.38f, 0.20f, 0.64f, 0.50f}, {0.64f, 0.50f, 0.38f, 0.80f}}, w);
  if (name == "Close") return StrokeIcon(name, {{0.27f, 0.27f, 0.73f, 0.73f}, {0.27f, 0.73f, 0.73f, 0.27f}}, w);
  if (name == "Plus") return StrokeIcon(name, {{0.5f, 0.22f, 0.5f, 0.78f}, {0.22f, 0.5f, 0.78f, 0.5f}}, w);
  if (name == "Menu")
    return StrokeIcon(name, {{0.22f, 0.30f, 0.78f, 0.30f}, {0.22f, 0.50f, 0.78f, 0.50f}, {0.22f, 0.70f, 0.78f, 0.70f}},
                      w);
  return nullptr;
}

// --- Building ---

Rect Intersect(Rect a, Rect b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rects that do not meet give a size of 0, not a negative one.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// What one canvas draws, in drawing order. The three keys decide where the layer goes among the
// others: order first, then the scene, then the moment it was made.
struct Layer {
  int order;
  size_t sceneIndex, seq;
  std::vector<UiPrimitive> items;
};

bool Overlaps(Rect a, Rect b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct Builder {
  Rect screen;
  size_t contentLayer = SIZE_MAX;
  std::vector<Layer> layers;
  size_t seq = 0;
  // Filled by Visit as it meets selectables and read by Tinted, so a tint applies to graphics
  // emitted after their selectable was visited. If two selectables name the same graphic, the
  // later one wins.
  std::unordered_map<const Graphic*, const Selectable*> tinted;

  // What an object inherits. Visit changes its own copy, so a clip or alpha set by one object
  // reaches its children but not its siblings. A layer of SIZE_MAX means that no canvas has been
  // met on the way down.
  struct Ctx {
    UiNode node;
    float alpha = 1;
    bool clipped = false;
    Rect clip;
    size_t layer = SIZE_MAX;
  };

  // Adds r as a quad, its corners running from the origin up the y side, across and back down,
  // with the uvs in the same order. The prototype comes by value, so a caller can pass the same
  // one for several quads.
  void Quad(Layer& layer, const Ctx& c, const UiMatrix& m, Rect r, Vector2 uv0, Vector2 uv1, UiPrimitive proto) {
    proto.corners[0] = m.Apply({r.x, r.y});
    proto.corners[1] = m.Apply({r.x, r.y + r.height});
    proto.corners[2] = m.Apply({r.x + r.width, r.y + r.height});
    proto.corners[3] = m.Apply({r.x + r.width, r.y});
    proto.uv[0] = {uv0.x, uv0.y};
    proto.uv[1] = {uv0.x, uv1.y};
    proto.uv[2] = {uv1.x, uv1.y};
    proto.uv[3] = {uv1.x, uv0.y};
    // What lies outside the screen or its clip rect (the rows of a long list scrolled
    // away) is left out.
    float x0 = proto.corners[0].x, x1 = x0, y0 = proto.corners[0].y, y1 = y0;
    // The matrix may turn the rect, so the test uses the bounding box of the transformed corners.
    for (const Vector2& q : proto.corners)
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    if (!Overlaps({x0, y0, x1 - x0, y1 - y0}, c.clipped ? c.clip : screen)) return;
    proto.clipped = c.clipped;
    proto.clip = c.clip;
    layer.items.push_back(std::move(proto));
  }

  // The factors multiply: a graphic alpha of 0.8, a tint alpha of 0.5 and a group alpha of 0.5
  // come out at 0.2.
  Color Tinted(const Graphic* g, float alpha) {
    Color col = g->color;
    auto it = tinted.find(g);
    if (it != tinted.end()) {
      Color t = it->second->CurrentTint();
      col = {col.r * t.r, col.g * t.g, col.b * t.b, col.a * t.a};
    }
    col.a *= alpha;
    return col;
  }

  void EmitImage(Layer& layer, const Ctx& c, const UiNode& n, const Image* img) {
    Color col = Tinted(img, c.alpha);
    // An outline alone (a frame) shows with a clear fill.
    bool outlined = img->outlineWidth > 0 && img->outlineColor.a * c.alpha > 0.001f;
    if (col.a <= 0.001f && !outlined) return;
    Rect r = n.LocalRect();
    Vector2 uv0{0, 0}, uv1{1, 1};
    // The rect and the uvs are cut by the same share, so the picture is uncovered and not
    // squeezed. At a width of 200, with fill 0.25 from origin 1, x moves by 150, uv0.x becomes
    // 0.75 and the width 50.
    if (img->type == Image::Type::Filled) {
      float f = std::clamp(img->fillAmount, 0.0f, 1.0f);
      if (f <= 0) return;
      if (img->fillMethod == Image::FillMethod::Horizontal) {
        if (img->fillOrigin == 1)
          r.x += r.width * (1 - f), uv0.x = 1 - f;
        else
          uv1.x = f;
        r.width *= f;
      } else {
        if (img->fillOrigin == 1)
          r.y += r.height * (1 - f), uv0.y = 1 - f;
        else
          uv1.y = f;
        r.height *= f;
      }
    }
    std::shared_ptr<Texture2D> tex = img->texture;
    bool circle = false;
    if (!tex && !img->sprite.empty()) {
      if (img->sprite == "Circle")
        circle = true;
      else
        tex = BuiltInSprite(img->sprite);
    }
    float k = n.matrix.ScaleX();
    UiPrimitive p;
    p.color = col;
    // A texture without four bytes for each of its texels is not used as a picture; the image
    // falls through to the shape below.
    if (tex && tex->width > 0 && tex->height > 0 &&
        tex->pixels.size() >= static_cast<size_t>(tex->width) * tex->height * 4) {
      p.kind = UiPrimitive::Kind::Picture;
      p.texture = tex;
      // Shrinks the longer side about the centre: a square picture in a 200 x 100 rect becomes 100
      // wide and moves in by 50.
      if (img->preserveAspect && r.width > 0 && r.height > 0) {
        float aspect = static_cast<float>(tex->width) / tex->height;
        if (r.width / r.height > aspect) {
          float w = r.height * aspect;
          r.x += (r.width - w) / 2, r.width = w;
        } else {
          float h = r.width / aspect;
          r.y += (r.height - h) / 2, r.height = h;
        }
      }
      Vector4 b = img->border;
      if (img->type == Image::Type::Sliced && (b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0)) {
        // Nine parts: the corners keep their size, the edges stretch one way, the middle both.
        float s = img->borderScale > 0 ? img->borderScale : 1;
        float l = b.x * s, bo = b.y * s, rr = b.z * s, t = b.w * s;
        // Borders too big for the rect are scaled down together, in both directions, so the
        // corners keep their proportions. Left and right borders of 30 in a width of 40 give a fit
        // of 2/3, hence 20 each and no middle.
        float fit = std::min({1.0f, l + rr > 0 ? r.width / (l + rr) : 1.0f, bo + t > 0 ? r.height / (bo + t) : 1.0f});
        l *= fit, rr *= fit, bo *= fit, t *= fit;
        float xs[4] = {r.x, r.x + l, r.x + r.width - rr, r.x + r.width};
        float ys[4] = {r.y, r.y + bo, r.y + r.height - t, r.y + r.height};
        const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
        // The uvs come from the border in texels, without borderScale or fit: those change how
        // large the border is drawn, not which part of the picture it shows.
        float us[4] = {0, b.x / tw, 1 - b.z / tw, 1};
        float vs[4] = {0, b.y / th, 1 - b.w / th, 1};
        // The middle parts sample from half a texel inside their edges, so the stretched
        // middle does not pick up the border's colour through filtering.
        float uIn[4] = {us[0], us[1] + 0.5f / tw, us[2] - 0.5f / tw, us[3]};
        float vIn[4] = {vs[0], vs[1] + 0.5f / th, vs[2] - 0.5f / th, vs[3]};
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) {
            Rect part{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
            if (part.width <= 0 || part.height <= 0) continue;
            Vector2 a{i == 1 ? uIn[1] : us[i], j == 1 ? vIn[1] : vs[j]};
            Vector2 z{i == 1 ? uIn[2] : us[i + 1], j == 1 ? vIn[2] : vs[j + 1]};
            Quad(layer, c, n.matrix, part, a, z, p);
          }
        return;
      }
      Quad(layer, c, n.matrix, r, uv0, uv1, p);
      return;
    }
    p.kind = UiPrimitive::Kind::Shape;
    // Shapes carry their size, radius and outline in screen pixels, so the canvas scale is applied
    // here; the corners get it through the matrix.
    p.size = {r.width * k, r.height * n.matrix.ScaleY()};
    p.radius = circle ? std::min(p.size.x, p.size.y) / 2 : std::max(0.0f, img->cornerRadius) * k;
    p.outline = std::max(0.0f, img->outlineWidth) * k;
    p.outlineColor = img->outlineColor;
    p.outlineColor.a *= c.alpha;
    Quad(layer, c, n.matrix, r, uv0, uv1, p);
  }

  void EmitRaw(Layer& layer, const Ctx& c, const UiNode& n, const RawImage* raw) {
    Color col = Tinted(raw, c.alpha);
    if (col.a <= 0.001f) return;
    UiPrimitive p;
    p.color = col;
    const auto& tex = raw->texture;
    if (tex && tex->width > 0 && tex->height > 0 &&
        tex->pixels.size() >= static_cast<size_t>(tex->width) * tex->height * 4) {
      p.kind = UiPrimitive::Kind::Picture;
      p.texture = tex;
    } else {
      // Without a usable texture the rect is filled with the plain colour.
      p.kind = UiPrimitive::Kind::Shape;
      p.size = {n.size.x * n.matrix.ScaleX(), n.size.y * n.matrix.ScaleY()};
    }
    Rect uv = raw->uvRect;
    // uvRect holds an origin and a size, while Quad takes two opposite corners. A negative width
    // mirrors the picture: {1, 0, -1, 1} runs from 1 to 0.
    Quad(layer, c, n.matrix, n.LocalRect(), {uv.x, uv.y}, {uv.x + uv.width, uv.y + uv.height}, p);
  }

  void EmitText(Layer& layer, const Ctx& c, const UiNode& n, const Text* text) {
    if (text->text.empty()) return;
    Color col = Tinted(text, c.alpha);
    if (col.a <= 0.001f) return;
    const TextLayout& lay = text->GetLayout();
    Rect r = n.LocalRect();
    float px = text->fontSize * n.matrix.ScaleY();
    if (px < 1) return;
    // A text far outside what is seen is not even laid out.
    Rect area = n.ScreenRectOf(r);
    Rect around{area.x - 2 * px, area.y - 2 * px, area.width + 4 * px, area.height + 4 * px};
    // Overflowing text may reach far beyond its rect, so that axis is widened until it hardly
    // matters to the test.
    if (text->horizontalOverflow == HorizontalWrapMode::Overflow) around.x -= 1e5f, around.width += 2e5f;
    if (text->verticalOverflow == VerticalWrapMode::Overflow) around.y -= 1e5f, around.height += 2e5f;
    const Rect& seen = c.clipped ? c.clip : screen;
    if (!Overlaps(around, seen)) return;
    UiPrimitive p;
    p.kind = UiPrimitive::Kind::Glyph;
    p.color = col;
    p.style = lay.style;
    p.pixelSize = px;
    p.clipped = c.clipped;
    p.clip = c.clip;
    for (const auto& g : lay.glyphs) {
      p.glyph = g.id;
      Vector2 pen = n.matrix.Apply({r.x + g.x, r.y + g.y});
      // The glyph's real extent is not looked up; a box from one text size before the pen to two
      // beyond it stands for it on both axes.
      if (!Overlaps({pen.x - px, pen.y - px, 3 * px, 3 * px}, seen)) continue;
      // A glyph has only a pen position here, so all four corners hold it, and the size travels in
      // pixelSize.
      p.corners[0] = p.corners[1] = p.corners[2] = p.corners[3] = pen;
      layer.items.push_back(p);
    }
  }

  // Emits an object's own graphics and then its children's, depth first, so children cover their
  // parent and later siblings cover earlier ones within a layer. An inactive object takes its
  // whole subtree with it.
  void Visit(GameObject* g, const Ctx& parent, size_t sceneIndex) {
    if (!g->activeSelf() || g->destroyed()) return;
    Ctx c = parent;
    // Objects without a rect transform get their parts afresh each time: keep a copy.
    const UiParts& found = uilayout::PartsOf(g);
    UiParts copy;
    if (!uilayout::RectOf(g)) copy = found;
    const UiParts& parts = uilayout::RectOf(g) ? found : copy;
    Canvas* canvas = parts.canvas;
    // An enabled canvas starts a layer of its own, even inside another canvas, and drops the
    // inherited clip. The inherited alpha still applies.
    if (canvas && canvas->enabled()) {
      c.node = uilayout::CanvasNode(g);
      layers.push_back({canvas->sortingOrder, sceneIndex, ++seq, {}});
      // Kept as an index because canvases further down grow the vector, which may move the layers.
      c.layer = layers.size() - 1;
      c.clipped = false;
    } else if (parent.node.inCanvas) {
      c.node = uilayout::ChildNode(parent.node, g);
    } else {
      c.node = UiNode{};
    }
    // Nested groups multiply, 0.5 inside 0.5 giving 0.25, unless the inner one ignores its
    // parents.
    if (auto* group = parts.group; group && group->enabled())
      c.alpha = group->ignoreParentGroups ? group->alpha : c.alpha * group->alpha;
    if (c.alpha <= 0.001f) return;
    if (c.layer == SIZE_MAX) {
      // Outside every canvas: the content's own panels (the audio and text drivers'),
      // whose pictures the view's compositor draws; their texts are drawn here, under
      // every canvas.
      for (Graphic* gr : parts.graphics) {
        auto* text = dynamic_cast<Text*>(gr);
        if (!text || !text->enabled()) continue;
        if (contentLayer == SIZE_MAX) {
          // The lowest order, together with scene 0 while real scenes count from 1, sorts this
          // layer beneath the rest. It is made on first need and shared by the texts of all
          // scenes.
          layers.push_back({std::numeric_limits<int>::min(), 0, ++seq, {}});
          contentLayer = layers.size() - 1;
        }
        EmitText(layers[contentLayer], c, text->Node(), text);
      }
    }
    if (c.layer != SIZE_MAX) {
      // Registered before the graphics are emitted, since a selectable often tints a graphic on
      // its own object.
      for (Selectable* s : parts.selectables)
        if (s->enabled())
          if (Graphic* tg = s->TintedGraphic()) tinted[tg] = s;
      for (Graphic* gr : parts.graphics) {
        if (!gr->enabled()) continue;
        Layer& layer = layers[c.layer];
        // Graphics laid out by a rect transform share the node worked out on the way down; the
        // others supply their own.
        UiNode n = gr->HasLayout() && c.node.inCanvas ? c.node : gr->Node();
        if (auto* img = dynamic_cast<Image*>(gr))
          EmitImage(layer, c, n, img);
        else if (auto* raw = dynamic_cast<RawImage*>(gr))
          EmitRaw(layer, c, n, raw);
        else if (auto* text = dynamic_cast<Text*>(gr))
          EmitText(layer, c, n, text);
      }
      // Set after this object's graphics were emitted, so the mask clips the children but not the
      // object itself. Inside another mask only the common part stays visible.
      if (auto* mask = parts.mask; mask && mask->enabled()) {
        Rect r = c.node.inCanvas ? c.node.ScreenRectOf(c.node.LocalRect()) : Rect{};
        c.clip = c.clipped ? Intersect(c.clip, r) : r;
        c.clipped = true;
      }
    }
    Transform* t = g->transform();
    for (size_t i = 0; i < t->childCount(); ++i) Visit(t->GetChild(i)->gameObject(), c, sceneIndex);
  }
};

}  // namespace

// Draws each sprite once and keeps it for the life of the program; null for an unknown name is
// kept as well. The lock is held while drawing, so two threads cannot make the same sprite twice.
// Callers share the texture, so a change to its pixels would show everywhere.
std::shared_ptr<Texture2D> BuiltInSprite(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<Texture2D>> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  auto t = MakeSprite(name);
  cache[name] = t;
  return t;
}

void UiDrawList::Build() {
  items.clear();
  screenWidth = Screen::width();
  screenHeight = Screen::height();
  // Must come before the walk, which reads the positions and sizes it works out.
  uilayout::Rebuild();
  Builder b;
  b.screen = {0, 0, static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
  size_t sceneIndex = 0;
  for (Scene* s : SceneManager::LoadedScenes()) {
    ++sceneIndex;
    for (auto& root : s->roots()) b.Visit(root.get(), Builder::Ctx{}, sceneIndex);
  }
  // seq differs for every layer, so canvases of equal order in one scene keep the order in which
  // the walk met them.
  std::stable_sort(b.layers.begin(), b.layers.end(), [](const Layer& x, const Layer& y) {
    if (x.order != y.order) return x.order < y.order;
    if (x.sceneIndex != y.sceneIndex) return x.sceneIndex < y.sceneIndex;
    return x.seq < y.seq;
  });
  size_t total = 0;
  for (auto& l : b.layers) total += l.items.size();
  items.reserve(total);
  for (auto& l : b.layers)
    for (auto& p : l.items) items.push_back(std::move(p));
}

}  // namespace arstage
