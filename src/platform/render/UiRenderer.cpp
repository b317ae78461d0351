/*
 * Draws a list of UI items as quads into whatever framebuffer is bound, with the GL context
 * already current. Draw scales each item to framebuffer pixels, splits it into quads where that
 * saves work, and files them into batches; then it uploads all vertices together and issues one
 * draw per batch. GL objects are made on the first Draw, and a failure there is remembered instead
 * of retried. Glyphs are kept in one atlas texture tied to a font service, pictures in a cache
 * tied to the lifetime of their textures.
 */
#include "platform/render/UiRenderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/Debug.h"
#include "engine/UI.h"

namespace arstage {

namespace {

// The locations must match the attribute pointers set in Init. Half size, shape values and outline
// colour are the same at all four corners of a quad, so they are passed flat, without
// interpolation.
const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;     // framebuffer pixels
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec2 aLocal;   // pixels from the rect's centre
layout(location = 3) in vec2 aHalf;    // half the rect's size in pixels
layout(location = 4) in vec3 aShape;   // radius, outline width, mode
layout(location = 5) in vec4 aColor;
layout(location = 6) in vec4 aOutline;
uniform vec2 uSize;
out vec2 vUV;
out vec2 vLocal;
flat out vec2 vHalf;
flat out vec3 vShape;
out vec4 vColor;
flat out vec4 vOutline;
void main() {
  vUV = aUV;
  vLocal = aLocal;
  vHalf = aHalf;
  vShape = aShape;
  vColor = aColor;
  vOutline = aOutline;
  // The framebuffer keeps the frame top row first, like every picture: UI y grows upwards.
  vec2 ndc = aPos / uSize * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
}
)";

// One program per kind of item, so the software rasteriser runs no branch per pixel:
// flat colour, a shape from its distance field, a picture, a glyph (coverage in red).
const char* kFragmentHeader = R"(#version 300 es
precision mediump float;
in vec2 vUV;
in vec2 vLocal;
flat in vec2 vHalf;
flat in vec3 vShape;
in vec4 vColor;
flat in vec4 vOutline;
uniform sampler2D uTex;
out vec4 fragColor;
)";
const char* kFragmentSolid = "void main() { fragColor = vColor; }\n";
// d is the distance to the rounded edge in pixels, negative inside. With half size (50, 20) and
// radius 10, the point (50, 0) gives q = (10, -10) and d = 10 - 10 = 0, so cover is 0.5 on the
// edge itself. With an outline of 2 the colour is all outline at d = 0 and half outline at d = -2,
// which gives the inner edge the same soft step.
const char* kFragmentShape = R"(void main() {
  float r = min(vShape.x, min(vHalf.x, vHalf.y));
  vec2 q = abs(vLocal) - (vHalf - vec2(r));
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  float cover = clamp(0.5 - d, 0.0, 1.0);
  vec4 c = vColor;
  if (vShape.y > 0.0) c = mix(vColor, vOutline, clamp(0.5 + d + vShape.y, 0.0, 1.0));
  fragColor = vec4(c.rgb, c.a * cover);
}
)";
const char* kFragmentPicture = "void main() { fragColor = texture(uTex, vUV) * vColor; }\n";
const char* kFragmentGlyph = "void main() { fragColor = vec4(vColor.rgb, vColor.a * texture(uTex, vUV).r); }\n";

// The values index the program and uniform arrays, so their order must match the list of shader
// bodies in Init; kKinds is the array size.
enum Kind { kSolid = 0, kShape = 1, kPicture = 2, kGlyph = 3, kKinds = 4 };

GLuint Compile(GLenum type, const char* src, std::string& log) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

#pragma pack(push, 1)
// Eleven floats and eight colour bytes make 44 + 8 = 52 bytes without padding. Init takes its
// offsets from this struct, but a new member also needs its own attribute there and in the vertex
// shader.
struct Vertex {
  float x, y, u, v, lx, ly, hx, hy, radius, outline, mode;
  uint8_t r, g, b, a;
  uint8_t or_, og, ob, oa;
};
#pragma pack(pop)
static_assert(sizeof(Vertex) == 52);

// Clamped before scaling, as a value outside 0 to 1 would wrap in eight bits; 0.5 becomes 128 and
// 1.7 becomes 255.
uint8_t Byte(float f) { return static_cast<uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }

// Has to stay a multiple of 64, because ClearAtlas clears strips of 64 rows and a last partial
// strip would reach past the texture, which GL rejects.
constexpr int kAtlasSize = 2048;

// The pixel size is part of the key because bitmaps are drawn unscaled: the same glyph at 12 and
// at 13 pixels takes two places in the atlas.
struct GlyphKey {
  uint32_t glyph;
  int style;
  int px;
  bool operator==(const GlyphKey& o) const { return glyph == o.glyph && style == o.style && px == o.px; }
};
struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    return (static_cast<size_t>(k.glyph) * 1315423911u) ^ (static_cast<size_t>(k.px) << 20) ^ static_cast<size_t>(k.style);
  }
};
// Position and size are in atlas texels. Draw adds left and top to the pen position to get the
// left and upper edge of the quad.
struct AtlasGlyph {
  bool empty = true;  // nothing to draw (a space)
  int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0;
};

// The weak pointer does not keep the picture alive. It shows when the picture is gone, and when a
// new one has been given the same address as the map's key.
struct GpuTexture {
  std::weak_ptr<Texture2D> owner;
  GLuint name = 0;
  int width = 0, height = 0;
  uint64_t version = 0;
  bool used = false;
};

}  // namespace

struct UiRenderer::Impl {
  bool ready = false;
  bool failed = false;
  GLuint programs[kKinds] = {};
  GLint uSize[kKinds] = {-1, -1, -1, -1}, uTex[kKinds] = {-1, -1, -1, -1};
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLuint atlas = 0, white = 0;
  size_t iboQuads = 0;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;

  // Glyph atlas: rows of glyphs ("shelves") filled left to right.
  std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> glyphs;
  // shelfX is the next free column of the current row, shelfY that row's first line and shelfH its
  // tallest glyph so far.
  int shelfX = 0, shelfY = 0, shelfH = 0;
  // Glyph ids mean something only to the service that issued them, so the atlas is valid for this
  // one alone.
  IFontService* fontsOfAtlas = nullptr;
  std::unordered_map<const Texture2D*, GpuTexture> textures;

  bool Init(std::string& error) {
    std::string log;
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, log);
    if (!vs) {
      error = "UI vertex shader: " + log;
      return false;
    }
    const char* bodies[kKinds] = {kFragmentSolid, kFragmentShape, kFragmentPicture, kFragmentGlyph};
    for (int k = 0; k < kKinds; ++k) {
      std::string src = std::string(kFragmentHeader) + bodies[k];
      GLuint fs = Compile(GL_FRAGMENT_SHADER, src.c_str(), log);
      if (!fs) {
        glDeleteShader(vs);
        error = "UI fragment shader: " + log;
        return false;
      }
      GLuint prog = glCreateProgram();
      glAttachShader(prog, vs);
      glAttachShader(prog, fs);
      glLinkProgram(prog);
      // Each fragment shader serves one program and is marked for deletion at once. The vertex
      // shader is attached to all the programs, so it goes after the loop.
      glDeleteShader(fs);
      GLint ok = 0;
      glGetProgramiv(prog, GL_LINK_STATUS, &ok);
      if (!ok) {
        glDeleteShader(vs);
        glDeleteProgram(prog);
        error = "UI shader link failed";
        return false;
      }
      programs[k] = prog;
      uSize[k] = glGetUniformLocation(prog, "uSize");
      uTex[k] = glGetUniformLocation(prog, "uTex");
    }
    glDeleteShader(vs);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindVertexArray(vao);
    // The attribute pointers below record this buffer by name, so giving it new storage in Draw
    // needs no new setup. The index buffer binding is recorded in the vertex array as well.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, lx)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, hx)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, radius)));
    glEnableVertexAttribArray(5);
    // Colours are normalised, so byte 255 reaches the shader as 1.0.
    glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, r)));
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, or_)));
    glBindVertexArray(0);

    glGenTextures(1, &atlas);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only reserves storage, whose contents are undefined until ClearAtlas fills it with zeros.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    Sampling(GL_LINEAR);
    ClearAtlas();

    const uint8_t px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    Sampling(GL_NEAREST);
    return glGetError() == GL_NO_ERROR;
  }

  static void Sampling(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // Forgets the glyphs and wipes their pixels together. Pointers handed out by Glyph are dead
  // afterwards.
  void ClearAtlas() {
    glyphs.clear();
    shelfX = shelfY = shelfH = 0;
    // A zeroed atlas so the unused space between glyphs stays clear when sampled.
    std::vector<uint8_t> zero(static_cast<size_t>(kAtlasSize) * 64, 0);
    glBindTexture(GL_TEXTURE_2D, atlas);
    // 32 strips of 2048 x 64 = 131072 bytes each, instead of one zero buffer of 4 MB.
    for (int y = 0; y < kAtlasSize; y += 64)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, kAtlasSize, 64, GL_RED, GL_UNSIGNED_BYTE, zero.data());
  }

  // The glyph in the atlas (rasterised and uploaded on first use); null when the atlas
  // is full this frame.
  const AtlasGlyph* Glyph(IFontService& fonts, uint32_t id, FontStyle style, int px, int& uploads) {
    GlyphKey key{id, static_cast<int>(style), px};
    if (auto it = glyphs.find(key); it != glyphs.end()) return &it->second;
    IFontService::Bitmap bm;
    AtlasGlyph g;
    // A glyph that cannot be rasterised or has no area is stored as empty, so the font service is
    // not asked for it again until the atlas is cleared.
    if (fonts.Rasterize(id, style, px, bm) && bm.width > 0 && bm.height > 0) {
      const int pad = 1;
      // Starts a new shelf when the glyph would cross the right edge: at shelfX 2040 a width of 10
      // needs 2051 columns. The new shelf begins below the tallest glyph of the old one. The spare
      // texel on each side keeps linear filtering from picking up a neighbour.
      if (shelfX + bm.width + pad > kAtlasSize) {
        shelfX = 0;
        shelfY += shelfH + pad;
        shelfH = 0;
      }
      if (shelfY + bm.height + pad > kAtlasSize || bm.width + pad > kAtlasSize) return nullptr;
      g.empty = false;
      g.x = shelfX;
      g.y = shelfY;
      g.w = bm.width;
      g.h = bm.height;
      g.left = bm.left;
      g.top = bm.top;
      glBindTexture(GL_TEXTURE_2D, atlas);
      glTexSubImage2D(GL_TEXTURE_2D, 0, g.x, g.y, g.w, g.h, GL_RED, GL_UNSIGNED_BYTE, bm.coverage.data());
      ++uploads;
      shelfX += bm.width + pad;
      shelfH = std::max(shelfH, bm.height);
    }
    // Elements of an unordered_map do not move when others are inserted, so the pointer holds
    // until the atlas is cleared.
    return &glyphs.emplace(key, g).first->second;
  }

  GLuint Texture(const std::shared_ptr<Texture2D>& t) {
    GpuTexture& g = textures[t.get()];
    // A fresh entry has no owner and takes this path too. For a reused address, the old picture's
    // texture is freed so that a matching version and size cannot pass it off as the new one.
    if (g.owner.lock() != t) {
      if (g.name) glDeleteTextures(1, &g.name);
      g = GpuTexture{};
      g.owner = t;
    }
    g.used = true;
    // The version is the only sign of changed pixels; editing them without changing it keeps the
    // old picture on screen.
    if (g.name && g.version == t->version && g.width == t->width && g.height == t->height) return g.name;
    if (!g.name) glGenTextures(1, &g.name);
    glBindTexture(GL_TEXTURE_2D, g.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (g.width == t->width && g.height == t->height) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels.data());
      Sampling(GL_LINEAR);
    }
    g.width = t->width;
    g.height = t->height;
    g.version = t->version;
    return g.name;
  }

  // A texture goes once its picture no longer exists and this Draw did not use it; one that is
  // merely hidden for a while stays uploaded. The flag is reset here for the next Draw.
  void SweepTextures() {
    for (auto it = textures.begin(); it != textures.end();) {
      if (!it->second.used && it->second.owner.expired()) {
        if (it->second.name) glDeleteTextures(1, &it->second.name);
        it = textures.erase(it);
      } else {
        it->second.used = false;
        ++it;
      }
    }
  }

  void Release() {
    for (auto& [k, t] : textures)
      if (t.name) glDeleteTextures(1, &t.name);
    textures.clear();
    if (atlas) glDeleteTextures(1, &atlas);
    if (white) glDeleteTextures(1, &white);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (ibo) glDeleteBuffers(1, &ibo);
    if (vao) glDeleteVertexArrays(1, &vao);
    for (GLuint& prog : programs) {
      if (prog) glDeleteProgram(prog);
      prog = 0;
    }
    atlas = white = vbo = ibo = vao = 0;
    glyphs.clear();
    ready = false;
  }
};

UiRenderer::UiRenderer() : impl_(std::make_unique<Impl>()) {}

// Deletes GL objects, so the context they were made in must still be current when the renderer is
// destroyed.
UiRenderer::~UiRenderer() { ReleaseGl(); }

void UiRenderer::ReleaseGl() {
  if (impl_->ready) impl_->Release();
}

bool UiRenderer::DrawCurrentUi(int width, int height) {
  list_.Build();
  return Draw(list_, width, height, CurrentFontService());
}

// Draws over what the framebuffer already holds and does not clear it. The statistics are reset
// first, so they read zero after an early return.
bool UiRenderer::Draw(const UiDrawList& list, int width, int height, IFontService& fonts) {
  Impl& m = *impl_;
  stats_ = {};
  if (width <= 0 || height <= 0) return false;
  if (m.failed) return false;
  if (!m.ready) {
    if (!m.Init(error_)) {
      m.failed = true;
      Debug::LogError("UI renderer: " + error_);
      return false;
    }
    m.ready = true;
  }
  // The new service may use the same ids for other glyphs, so nothing cached for the old one can
  // be kept.
  if (m.fontsOfAtlas != &fonts) {
    m.ClearAtlas();
    m.fontsOfAtlas = &fonts;
  }
  // A list laid out for 1920x1080 and drawn at 960x540 gets 0.5 on both axes. A list without a
  // size is taken to be in framebuffer pixels already.
  const float sx = list.screenWidth > 0 ? static_cast<float>(width) / list.screenWidth : 1;
  const float sy = list.screenHeight > 0 ? static_cast<float>(height) / list.screenHeight : 1;

  // Each batch gathers its own vertices, because a later item may still join an earlier batch. The
  // position in the shared buffer is known only when all items are filed.
  struct Batch {
    int kind;
    GLuint texture;
    bool blend;
    bool clipped;
    Rect clip;
    Rect box;  // what its items cover, in framebuffer pixels
    std::vector<Vertex> vertices;
    size_t firstQuad = 0, quads = 0;
  };
  std::vector<Batch> batches;
  m.vertices.clear();
  size_t quads = 0;

  // Appends one quad. The corners must go round the rectangle in order, since the index pattern
  // splits it along the diagonal from corner 0 to corner 2. Local coordinates are offsets from
  // center, as the distance field needs.
  auto push = [&](size_t bi, const Vector2 pos[4], const Vector2 uv[4], Vector2 center, Vector2 half, float radius,
                  float outline, float mode, Color c, Color oc) {
    std::vector<Vertex>& out = batches[bi].vertices;
    for (int i = 0; i < 4; ++i) {
      Vertex v{};
      v.x = pos[i].x;
      v.y = pos[i].y;
      v.u = uv[i].x;
      v.v = uv[i].y;
      v.lx = pos[i].x - center.x;
      v.ly = pos[i].y - center.y;
      v.hx = half.x;
      v.hy = half.y;
      v.radius = radius;
      v.outline = outline;
      v.mode = mode;
      v.r = Byte(c.r), v.g = Byte(c.g), v.b = Byte(c.b), v.a = Byte(c.a);
      v.or_ = Byte(oc.r), v.og = Byte(oc.g), v.ob = Byte(oc.b), v.oa = Byte(oc.a);
      out.push_back(v);
    }
    ++batches[bi].quads;
    ++quads;
  };
  // The comparisons are strict, so rectangles that only share an edge do not overlap and list rows
  // that touch can still be joined.
  auto overlaps = [](const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  // An item joins an earlier batch it can be drawn with (same program, picture, clip and
  // blending) when nothing drawn since then overlaps it: the rows of a list then take a
  // few draws for all of them, not a few each. Otherwise it starts a batch.
  auto batchFor = [&](int kind, GLuint texture, bool blend, const UiPrimitive& p, const Vector2 pos[4]) -> size_t {
    float x0 = pos[0].x, x1 = x0, y0 = pos[0].y, y1 = y0;
    for (int i = 1; i < 4; ++i)
      x0 = std::min(x0, pos[i].x), x1 = std::max(x1, pos[i].x), y0 = std::min(y0, pos[i].y), y1 = std::max(y1, pos[i].y);
    Rect box{x0, y0, x1 - x0, y1 - y0};
    int looked = 0;
    // For a row's box, its text, then the next row's box, the third item passes the text batch,
    // which it does not overlap, and joins the first box's batch. The limit of 32 bounds the
    // search in a list with many batches.
    for (size_t i = batches.size(); i-- > 0 && looked < 32; ++looked) {
      Batch& b = batches[i];
      bool sameClip = b.clipped == p.clipped && (!p.clipped || b.clip == p.clip);
      // Tested before the overlap, because joining a batch one overlaps is fine: quads within a
      // batch are drawn in the order they were added.
      if (sameClip && b.kind == kind && b.texture == texture && b.blend == blend) {
        // The box grows to the union of both. It may then cover empty space, which can cost a join
        // but never changes the drawing order.
        float ux0 = std::min(b.box.x, box.x), uy0 = std::min(b.box.y, box.y);
        float ux1 = std::max(b.box.x + b.box.width, box.x + box.width), uy1 = std::max(b.box.y + b.box.height, box.y + box.height);
        b.box = {ux0, uy0, ux1 - ux0, uy1 - uy0};
        return i;
      }
      if (overlaps(b.box, box)) break;
    }
    Batch nb{kind, texture, blend, p.clipped, p.clip, box, {}, 0, 0};
    batches.push_back(std::move(nb));
    return batches.size() - 1;
  };

  for (const UiPrimitive& p : list.items) {
    if (p.clipped && (p.clip.width <= 0 || p.clip.height <= 0)) continue;
    if (p.kind == UiPrimitive::Kind::Glyph) {
      // The vertical scale alone sets the glyph size: 24 units at 0.5 give 12 pixels. Results
      // below 2 pixels are skipped as unreadable.
      int px = static_cast<int>(std::lround(p.pixelSize * sy));
      if (px < 2) continue;
      const AtlasGlyph* g = m.Glyph(fonts, p.glyph, p.style, px, stats_.glyphUploads);
      if (!g) {
        // The atlas is full: start it again next frame with what is on screen then.
        m.ClearAtlas();
        continue;
      }
      if (g->empty) continue;
      // The pen goes to a whole pixel so that atlas texels meet framebuffer pixels one to one and
      // text stays sharp. A pen at 10.4 with left 1 and width 8 covers 11 to 19.
      float penX = std::round(p.corners[0].x * sx), penY = std::round(p.corners[0].y * sy);
      float x0 = penX + static_cast<float>(g->left), x1 = x0 + static_cast<float>(g->w);
      float y1 = penY + static_cast<float>(g->top), y0 = y1 - static_cast<float>(g->h);
      const float inv = 1.0f / kAtlasSize;
      Vector2 pos[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
      // The bitmap's first row is its top, so the upper corners take the smaller v.
      float u0 = g->x * inv, u1 = (g->x + g->w) * inv, vTop = g->y * inv, vBottom = (g->y + g->h) * inv;
      Vector2 uv[4] = {{u0, vBottom}, {u0, vTop}, {u1, vTop}, {u1, vBottom}};
      size_t bi = batchFor(kGlyph, m.atlas, true, p, pos);
      push(bi, pos, uv, {}, {}, 0, 0, kGlyph, p.color, Color::Clear());
      ++stats_.glyphs;
      continue;
    }
    Vector2 pos[4];
    for (int i = 0; i < 4; ++i) pos[i] = {p.corners[i].x * sx, p.corners[i].y * sy};
    if (p.kind == UiPrimitive::Kind::Picture) {
      if (!p.texture) continue;
      size_t bi = batchFor(kPicture, m.Texture(p.texture), true, p, pos);
      // Pictures keep their top row first, so the texture's t runs down the picture.
      Vector2 uv[4];
      for (int i = 0; i < 4; ++i) uv[i] = {p.uv[i].x, 1 - p.uv[i].y};
      push(bi, pos, uv, {}, {}, 0, 0, kPicture, p.color, Color::Clear());
    } else {
      // Corners 0 and 2 are diagonal opposites, so their midpoint is the centre even for a turned
      // rectangle.
      Vector2 center{(pos[0].x + pos[2].x) / 2, (pos[0].y + pos[2].y) / 2};
      // Half sizes along the rect's own axes (it may be turned).
      float hw = std::hypot(pos[3].x - pos[0].x, pos[3].y - pos[0].y) / 2;
      float hh = std::hypot(pos[1].x - pos[0].x, pos[1].y - pos[0].y) / 2;
      // The distance field works in the rect's own axes: turn the corner offsets back.
      Vector2 ax{hw > 0 ? (pos[3].x - pos[0].x) / (2 * hw) : 1, hw > 0 ? (pos[3].y - pos[0].y) / (2 * hw) : 0};
      // A plain upright rectangle needs no distance field; an opaque one no blending.
      bool upright = std::fabs(pos[0].x - pos[1].x) < 0.01f && std::fabs(pos[0].y - pos[3].y) < 0.01f;
      const float radius = p.radius * sy, outline = p.outline * sy;
      const bool fillBlends = p.color.a < 1;
      if (upright && radius <= 0 && outline <= 0) {
        // Flat rects go to whole pixels: edges shared by neighbours land on the same pixel
        // boundary, and a hairline thinner than a pixel keeps one pixel.
        for (int axis = 0; axis < 2; ++axis) {
          float a0 = axis == 0 ? std::min(pos[0].x, pos[2].x) : std::min(pos[0].y, pos[2].y);
          float a1 = axis == 0 ? std::max(pos[0].x, pos[2].x) : std::max(pos[0].y, pos[2].y);
          if (a1 - a0 <= 0) continue;
          // A rectangle from 10.2 to 20.6 becomes 10 to 21, and its neighbour starting at 20.6
          // begins at 21, with no gap or overlap. A line from 5.1 to 5.4 rounds to 5 at both ends
          // and is widened to 5 to 6.
          float r0 = std::round(a0), r1 = std::round(a1);
          if (r1 <= r0) r1 = r0 + 1;
          // Each corner is moved by the side of the middle it lies on, so the order of the corners
          // does not matter.
          for (Vector2& q : pos) {
            float& v = axis == 0 ? q.x : q.y;
            v = v <= (a0 + a1) / 2 ? r0 : r1;
          }
        }
        size_t bi = batchFor(kSolid, 0, fillBlends, p, pos);
        push(bi, pos, p.uv, center, {hw, hh}, 0, 0, kSolid, p.color, p.outlineColor);
        continue;
      }
      if (upright) {
        // Only the corners (and an outline's bands) need the distance field, which costs
        // the software rasteriser many times a flat fill: the rest is drawn flat.
        float x0 = std::min(pos[0].x, pos[2].x), x1 = std::max(pos[0].x, pos[2].x);
        float y0 = std::min(pos[0].y, pos[2].y), y1 = std::max(pos[0].y, pos[2].y);
        // Width of the border that may need the distance field: 8 for a radius of 8, and 3 for
        // square corners with an outline of 2, where the extra pixel holds the soft inner edge. It
        // is limited to half the shorter side.
        float band = std::min(std::max(radius, outline > 0 ? outline + 1 : 0.0f), std::min(hw, hh));
        band = std::ceil(band);
        float xs[4] = {x0, x0 + band, x1 - band, x1}, ys[4] = {y0, y0 + band, y1 - band, y1};
        const Vector2 noUv[4] = {};
        for (int pass = 0; pass < 2; ++pass)  // flat parts first, then the field's
          for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
              float rx0 = xs[i], rx1 = xs[i + 1], ry0 = ys[j], ry1 = ys[j + 1];
              if (rx1 - rx0 <= 0.001f || ry1 - ry0 <= 0.001f) continue;
              // Without an outline only the four corners use the field and the other five parts
              // are flat. With one, the edges need it too and just the middle stays flat.
              bool corner = i != 1 && j != 1, middle = i == 1 && j == 1;
              bool field = corner || (!middle && outline > 0);
              if (field != (pass == 1)) continue;
              if (!field && p.color.a <= 0.002f) continue;  // a clear fill: only the outline shows
              Vector2 part[4] = {{rx0, ry0}, {rx0, ry1}, {rx1, ry1}, {rx1, ry0}};
              int kind = field ? kShape : kSolid;
              size_t bi = batchFor(kind, 0, field || fillBlends, p, part);
              // Parts get the centre and half size of the whole rectangle, not their own, so the
              // distance field runs on across their borders.
              push(bi, part, noUv, center, {hw, hh}, radius, outline, static_cast<float>(kind), p.color, p.outlineColor);
            }
        continue;
      }
      size_t bi = batchFor(kShape, 0, true, p, pos);
      // The batch may already hold other items' vertices, so only those added from here on are
      // turned.
      size_t first = batches[bi].vertices.size();
      push(bi, pos, p.uv, center, {hw, hh}, radius, outline, kShape, p.color, p.outlineColor);
      for (size_t i = first; i < batches[bi].vertices.size(); ++i) {
        Vertex& v = batches[bi].vertices[i];
        // Projects the offset onto the rectangle's own axes. For a quarter turn ax is (0, 1), and
        // an offset of (0, 5) becomes (5, 0): five pixels along its own x axis.
        float lx = v.lx, ly = v.ly;
        v.lx = lx * ax.x + ly * ax.y;
        v.ly = -lx * ax.y + ly * ax.x;
      }
    }
  }
  // Lays the batches end to end in drawing order; with 3 and 2 quads they start at quad 0 and quad
  // 3.
  for (Batch& b : batches) {
    b.firstQuad = m.vertices.size() / 4;
    m.vertices.insert(m.vertices.end(), b.vertices.begin(), b.vertices.end());
  }

  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Uniform values belong to a program, so the frame size has to be set in each one.
  for (int k = 0; k < kKinds; ++k) {
    glUseProgram(m.programs[k]);
    glUniform2f(m.uSize[k], static_cast<float>(width), static_cast<float>(height));
    glUniform1i(m.uTex[k], 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(m.vao);
  if (quads > 0) {
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    // Respecifies the whole buffer, which lets the driver hand out new storage instead of waiting
    // for draws that still read the old one.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vertices.size() * sizeof(Vertex)), m.vertices.data(),
                 GL_STREAM_DRAW);
    if (m.iboQuads < quads) {
      m.indices.resize(quads * 6);
      for (size_t q = 0; q < quads; ++q) {
        // Two triangles per quad: quad 2 starts at vertex 8 and gives 8, 9, 10 and 8, 10, 11. The
        // pattern does not depend on what is drawn.
        uint32_t b = static_cast<uint32_t>(q * 4);
        uint32_t* d = &m.indices[q * 6];
        d[0] = b, d[1] = b + 1, d[2] = b + 2, d[3] = b, d[4] = b + 2, d[5] = b + 3;
      }
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(),
                   GL_STATIC_DRAW);
      m.iboQuads = quads;
    }
  }
  for (const Batch& b : batches) {
    if (b.quads == 0) continue;
    if (b.clipped) {
      glEnable(GL_SCISSOR_TEST);
      // Rounded outwards, so a pixel the clip covers only in part is still drawn. In a frame 100
      // high a clip from 10 to 30.5 becomes 10 to 31, and the scissor box starts at 69 with height
      // 21.
      int x0 = static_cast<int>(std::floor(b.clip.x * sx)), y0 = static_cast<int>(std::floor(b.clip.y * sy));
      int x1 = static_cast<int>(std::ceil((b.clip.x + b.clip.width) * sx));
      int y1 = static_cast<int>(std::ceil((b.clip.y + b.clip.height) * sy));
      // Rows are stored top first: a clip measured from the bottom is mirrored.
      glScissor(x0, height - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // Opaque flat rectangles skip blending, which saves reading the framebuffer for each pixel.
    if (b.blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glUseProgram(m.programs[b.kind]);
    // Solid and shape batches carry texture 0 and never sample; binding the white texel keeps a
    // complete texture on the unit.
    glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture : m.white);
    // The last argument is a byte offset into the index buffer: a batch that starts at quad 3
    // begins at 3 * 6 * 4 = 72.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quads * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(b.firstQuad * 6 * sizeof(uint32_t)));
    ++stats_.drawCalls;
  }
  stats_.quads = static_cast<int>(quads);
  // Later clears and draws in this context must not inherit the clip or the disabled depth writes,
  // so both are put back.
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBindVertexArray(0);
  glUseProgram(0);
  glDepthMask(GL_TRUE);
  m.SweepTextures();
  // Also picks up an error raised earlier in this context and not asked for since; the quads may
  // have been drawn even when this returns false.
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    error_ = "GL error " + std::to_string(e);
    Debug::LogError("UI renderer: " + error_);
    return false;
  }
  return true;
}

}  // namespace arstage
