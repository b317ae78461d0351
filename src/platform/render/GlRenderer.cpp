/*
 * Draws a DrawList into the context's offscreen framebuffer in three layers: background picture,
 * 3D items, flat panels. Make takes over a GlContext and builds the programs and fixed geometry;
 * Render then makes the context current and runs Impl::Draw, after which ReadPixels copies the
 * frame out or Present shows it. Textures and meshes are uploaded on first use and cached by id
 * and version, so changed contents need a new version to be noticed. Cached entries are freed by
 * Evict, the Release methods or Destroy.
 */
#include "platform/render/GlRenderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <unordered_map>

#include "engine/Debug.h"
#include "platform/render/GlContext.h"
#include "platform/render/GlPrograms.h"

namespace arstage {

namespace {

// Counted in draws, not in time: an entry last used in draw 10 is still kept in draw 310
// (difference 300) and deleted in draw 311.
constexpr uint64_t kEvictAfterFrames = 300;

// A cached texture. A name of 0 means nothing is uploaded yet; size and version describe what the
// GL texture holds, and lastUsed is the value of Impl::frame at the latest request.
struct GpuTexture {
  GLuint name = 0;
  int width = 0, height = 0;
  uint64_t version = 0;
  uint64_t lastUsed = 0;
};

// A cached mesh. A non-zero vao with valid false marks a version that was checked and rejected.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  uint64_t version = 0;
  uint64_t lastUsed = 0;
  bool valid = false;
};

// Engine view space looks along +z; OpenGL's camera looks along -z.
Matrix4x4 FlipZ() {
  // Applied between view and projection, this turns a point 5 units ahead of the camera from z = 5
  // into z = -5, where an OpenGL projection expects it.
  Matrix4x4 m = Matrix4x4::Identity();
  m.At(2, 2) = -1;
  return m;
}

}  // namespace

// The renderer's GL objects and caches. Destroy makes the context current itself; Init, Draw and
// the upload helpers rely on the caller having done so.
struct GlRenderer::Impl {
  std::unique_ptr<GlContext> context;
  GlPrograms programs;
  GLuint quadVao = 0, quadVbo = 0, quadIbo = 0;
  GLuint screenVao = 0, screenVbo = 0;
  // A single opaque white pixel. Multiplied by an item's colour it leaves that colour unchanged,
  // so an item without a usable picture is drawn in its plain colour by the same shaders.
  GLuint white = 0;
  std::unordered_map<uint64_t, GpuTexture> textures;
  std::unordered_map<uint64_t, GpuMesh> meshes;
  std::vector<GLuint> frameTextures;  // uncached ones, deleted after the frame
  uint64_t frame = 0;

  bool MakeCurrent() { return context && context->MakeCurrent(); }
  int width() const { return context->Width(); }
  int height() const { return context->Height(); }

  bool Init(std::string* error) {
    if (!programs.Create(error)) return false;

    // The surface: unit square in x-z facing +y; picture top at +z, left at -x.
    const float quad[] = {
        -0.5f, 0, 0.5f,  0, 1, 0, 0, 0,  // top-left
        0.5f,  0, 0.5f,  0, 1, 0, 1, 0,  // top-right
        0.5f,  0, -0.5f, 0, 1, 0, 1, 1,  // bottom-right
        -0.5f, 0, -0.5f, 0, 1, 0, 0, 1,  // bottom-left
    };
    const uint32_t quadIdx[] = {0, 1, 2, 0, 2, 3};  // clockwise seen from +y
    glGenVertexArrays(1, &quadVao);
    glBindVertexArray(quadVao);
    glGenBuffers(1, &quadVbo);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glGenBuffers(1, &quadIbo);
    // The element buffer binding is stored in the bound vertex array, so quadVao must still be
    // bound here.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quadIdx, quadIdx, GL_STATIC_DRAW);
    SetWorldAttributes();

    // Corners in triangle strip order, the two triangles sharing the middle two. The vertex shader
    // uses each coordinate as a mix factor, 0 for the rectangle's first edge and 1 for its second.
    const float corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenVertexArrays(1, &screenVao);
    glBindVertexArray(screenVao);
    glGenBuffers(1, &screenVbo);
    glBindBuffer(GL_ARRAY_BUFFER, screenVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glBindVertexArray(0);

    const uint8_t px[4] = {255, 255, 255, 255};
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    SetSampling();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return true;
  }

  // Must match attribute locations 0 to 2 of the world vertex shader. A vertex is 8 floats, 32
  // bytes: position at byte 0, normal at 12, UV at 24. The pointers refer to the bound
  // GL_ARRAY_BUFFER and are recorded in the bound vertex array, so both have to be bound before
  // the call.
  static void SetWorldAttributes() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
  }

  // GL's default minifying filter expects mipmaps, and only level 0 is uploaded, so without this
  // the texture would be incomplete. Clamping keeps linear filtering from mixing in pixels of the
  // opposite edge.
  static void SetSampling() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // Returns a GL texture for t, uploading only when needed. It may change the GL_TEXTURE_2D
  // binding, so callers bind the result themselves. The name belongs to the cache, to
  // frameTextures or to white, and callers must not delete it.
  GLuint Texture(const TextureView& t) {
    if (!t.Valid() || t.width > 16384 || t.height > 16384) return white;
    // A picture with id 0 cannot be recognised again, so it is uploaded at every use, even twice
    // within one frame.
    if (t.id == 0) {
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba);
      SetSampling();
      frameTextures.push_back(name);
      return name;
    }
    GpuTexture& g = textures[t.id];
    g.lastUsed = frame;
    if (g.name && g.version == t.version && g.width == t.width && g.height == t.height) return g.name;
    if (!g.name) glGenTextures(1, &g.name);
    glBindTexture(GL_TEXTURE_2D, g.name);
    // At an unchanged size the existing storage is refilled, which spares a reallocation for
    // pictures that change often. A new entry starts at 0x0, so a picture with any pixels takes
    // the allocating branch.
    if (g.width == t.width && g.height == t.height) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba);
      SetSampling();
    }
    g.width = t.width;
    g.height = t.height;
    g.version = t.version;
    return g.name;
  }

  // Returns the mesh ready to draw, or null if it is malformed. Meshes with id 0 share one slot
  // that is filled again at every call, so such a result must be drawn before the next call. The
  // pointer survives later insertions, since unordered_map does not move its elements, but not an
  // erase.
  GpuMesh* Mesh(const MeshView& m) {
    GpuMesh& g = meshes[m.id];
    g.lastUsed = frame;
    if (g.vao && g.version == m.version && m.id != 0) return g.valid ? &g : nullptr;
    const size_t n = m.positions.size();
    bool ok = n > 0 && m.indices.size() >= 3 && (m.normals.empty() || m.normals.size() == n) &&
              (m.uvs.empty() || m.uvs.size() == n);
    // An index beyond the vertices would make GL read outside the vertex buffer, so a single one
    // rejects the whole mesh.
    for (uint32_t i : m.indices)
      if (i >= n) ok = false;
    g.version = m.version;
    if (!ok) {
      // Logged only while the entry has no vertex array. The empty one created below marks it as
      // judged, so for a non-zero id the next draw of this version returns early and the log is
      // not flooded.
      if (!g.valid && !g.vao)
        Debug::LogWarning("Renderer: mesh " + std::to_string(m.id) + " is malformed and not drawn");
      g.valid = false;
      if (!g.vao) glGenVertexArrays(1, &g.vao);
      return nullptr;
    }
    std::vector<float> interleaved(n * 8);
    for (size_t i = 0; i < n; ++i) {
      float* v = &interleaved[i * 8];
      v[0] = m.positions[i].x, v[1] = m.positions[i].y, v[2] = m.positions[i].z;
      // A mesh without normals is lit as if every point faced up.
      Vector3 nn = m.normals.empty() ? Vector3::Up() : m.normals[i];
      v[3] = nn.x, v[4] = nn.y, v[5] = nn.z;
      Vector2 uv = m.uvs.empty() ? Vector2{} : m.uvs[i];
      v[6] = uv.x, v[7] = uv.y;
    }
    if (!g.vao) glGenVertexArrays(1, &g.vao);
    // Bound first, because the index buffer binding and the attribute pointers set below are
    // stored in it.
    glBindVertexArray(g.vao);
    if (!g.vbo) glGenBuffers(1, &g.vbo);
    if (!g.ibo) glGenBuffers(1, &g.ibo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * 4), interleaved.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(),
                 GL_STATIC_DRAW);
    SetWorldAttributes();
    glBindVertexArray(0);
    // Indices that do not complete a triangle are left out: 8 indices give 8 / 3 * 3 = 6.
    g.count = static_cast<GLsizei>(m.indices.size() / 3 * 3);
    g.valid = true;
    return &g;
  }

  void DeleteMesh(GpuMesh& g) {
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.ibo) glDeleteBuffers(1, &g.ibo);
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    g = {};
  }

  // Runs at the end of Draw, when everything used in this frame has lastUsed equal to frame and so
  // stays. The exception is the mesh slot of id 0, which goes each time because its contents are
  // never reused.
  void Evict() {
    for (auto it = textures.begin(); it != textures.end();) {
      if (frame - it->second.lastUsed > kEvictAfterFrames) {
        glDeleteTextures(1, &it->second.name);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (frame - it->second.lastUsed > kEvictAfterFrames || it->first == 0) {
        DeleteMesh(it->second);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A rectangle of the frame (fractions, y from the top) showing part of a picture
  // (fractions, (0, 0) at its top-left).
  void ScreenQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, GLuint tex,
                  const Color& c) {
    // The uniforms go to whichever program is in use, so Draw must already have selected the
    // screen program and bound screenVao.
    const auto& su = programs.screenUniforms;
    glUniform4f(su.rect, x0, y0, x1, y1);
    glUniform4f(su.uvRect, u0, v0, u1, v1);
    glUniform4f(su.color, c.r, c.g, c.b, c.a);
    glBindTexture(GL_TEXTURE_2D, tex);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  void Draw(const DrawList& list);
  void Destroy();
};

// The layer order matters: the background is painted without a depth test so that world items
// cover it, and the panels, again without one, cover both. Each layer sets the program, depth and
// culling state it needs.
void GlRenderer::Impl::Draw(const DrawList& list) {
  ++frame;
  const int width = context->Width(), height = context->Height();
  const auto& wu = programs.worldUniforms;
  const auto& su = programs.screenUniforms;
  glBindFramebuffer(GL_FRAMEBUFFER, context->Framebuffer());
  glViewport(0, 0, width, height);
  // glClear respects both the scissor box and the depth mask, so they are reset before it.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(list.clearColor.r, list.clearColor.g, list.clearColor.b, list.clearColor.a);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  // Colour is mixed by source alpha, but alpha itself takes factor one so that coverage
  // accumulates: 0.5 over an opaque pixel gives 0.5 + 1 * 0.5 = 1. With GL_SRC_ALPHA it would give
  // 0.75 and leave an opaque frame partly clear.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);

  // 1. The camera picture.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(programs.screen);
  glUniform1i(su.tex, 0);
  glBindVertexArray(screenVao);
  if (list.background.Valid()) {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (!list.stretchBackground) {
      // Crop the picture to the frame's proportions (fill, centred).
      float pictureAspect = static_cast<float>(list.background.width) / list.background.height;
      // For a 4:3 picture in a 16:9 frame, keep is 1.333 / 1.778 = 0.75, so v runs from 0.125 to
      // 0.875: the full width is shown and an eighth is cut off at top and bottom.
      float frameAspect = static_cast<float>(width) / height;
      if (pictureAspect > frameAspect) {
        float keep = frameAspect / pictureAspect;
        u0 = (1 - keep) / 2, u1 = 1 - u0;
      } else {
        float keep = pictureAspect / frameAspect;
        v0 = (1 - keep) / 2, v1 = 1 - v0;
      }
    }
    ScreenQuad(0, 0, 1, 1, u0, v0, u1, v1, Texture(list.background), Color::White());
  }

  // 2. World items.
  const Matrix4x4 viewProj = list.projection * FlipZ() * list.view;
  glUseProgram(programs.world);
  glUniform1i(wu.tex, 0);
  // The shader normalizes this vector, which is undefined for zero length, so a missing direction
  // becomes light shining straight down. The shader negates it before comparing it with the
  // normal, so it points the way the light travels.
  Vector3 light = list.lightDirection.SqrMagnitude() > 0 ? list.lightDirection : Vector3(0, -1, 0);
  glUniform3f(wu.light, light.x, light.y, light.z);
  glEnable(GL_DEPTH_TEST);
  // With less-or-equal, an item at exactly the depth of an earlier one is still drawn over it.
  glDepthFunc(GL_LEQUAL);
  // The engine's front faces run clockwise on screen; drawn y downwards they run
  // anticlockwise in GL's window coordinates.
  glFrontFace(GL_CCW);

  // Mesh and Texture may upload and so disturb the current bindings. That is why the texture and
  // the vertex array are bound only after those calls, right before drawing.
  auto drawMesh = [&](const MeshItem& item) {
    GpuMesh* g = Mesh(item.mesh);
    if (!g) return;
    if (item.doubleSided)
      glDisable(GL_CULL_FACE);
    else
      glEnable(GL_CULL_FACE), glCullFace(GL_BACK);
    Matrix4x4 mvp = viewProj * item.model;
    glUniformMatrix4fv(wu.mvp, 1, GL_FALSE, mvp.m.data());
    glUniformMatrix4fv(wu.model, 1, GL_FALSE, item.model.m.data());
    glUniform1i(wu.mode, item.unlit ? GlPrograms::kUnlit : GlPrograms::kLit);
    glUniform4f(wu.color, item.baseColor.r, item.baseColor.g, item.baseColor.b, item.baseColor.a);
    glBindTexture(GL_TEXTURE_2D, Texture(item.texture));
    glBindVertexArray(g->vao);
    glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  };
  // Every surface is the same unit quad, placed and scaled by its model matrix. The key colour and
  // threshold are set for each surface, though only the chroma-key mode reads them.
  auto drawSurface = [&](const SurfaceItem& item) {
    if (item.doubleSided)
      glDisable(GL_CULL_FACE);
    else
      glEnable(GL_CULL_FACE), glCullFace(GL_BACK);
    Matrix4x4 mvp = viewProj * item.model;
    glUniformMatrix4fv(wu.mvp, 1, GL_FALSE, mvp.m.data());
    glUniformMatrix4fv(wu.model, 1, GL_FALSE, item.model.m.data());
    int mode = item.material == SurfaceMaterial::AlphaPacked ? GlPrograms::kAlphaPacked
               : item.material == SurfaceMaterial::ChromaKey ? GlPrograms::kChromaKey
                                                             : GlPrograms::kUnlit;
    glUniform1i(wu.mode, mode);
    glUniform4f(wu.color, item.tint.r, item.tint.g, item.tint.b, item.tint.a);
    glUniform4f(wu.key, item.keyingColor.r, item.keyingColor.g, item.keyingColor.b, item.keyingColor.a);
    glUniform1f(wu.thresh, item.thresh);
    glBindTexture(GL_TEXTURE_2D, Texture(item.texture));
    glBindVertexArray(quadVao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
  };

  glDepthMask(GL_TRUE);
  // Opaque meshes can go in list order, as the depth test settles what is in front. Blended items
  // need whatever lies behind them to be in the framebuffer already, so they wait.
  for (const MeshItem& m : list.meshes)
    if (!m.transparent) drawMesh(m);
  // Surfaces and transparent meshes, farthest first.
  struct Later {
    float depth;
    const MeshItem* mesh;
    const SurfaceItem* surface;
  };
  std::vector<Later> later;
  // An item is sorted as a whole by the view-space z of its origin. View space looks along +z, so
  // a larger value is farther away.
  auto depthOf = [&](const Matrix4x4& model) { return list.view.MultiplyPoint3x4(model.MultiplyPoint3x4({})).z; };
  for (const MeshItem& m : list.meshes)
    if (m.transparent) later.push_back({depthOf(m.model), &m, nullptr});
  for (const SurfaceItem& s : list.surfaces) later.push_back({depthOf(s.model), nullptr, &s});
  // The stable sort keeps insertion order at equal depths, so such items do not swap places
  // between frames that list them alike; meshes come before surfaces.
  std::stable_sort(later.begin(), later.end(), [](const Later& a, const Later& b) { return a.depth > b.depth; });
  for (const Later& l : later) {
    if (l.mesh)
      drawMesh(*l.mesh);
    else
      drawSurface(*l.surface);
  }

  // 3. Panels, in pixels from the top-left.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(programs.screen);
  glBindVertexArray(screenVao);
  for (const PanelItem& p : list.panels) {
    // Pixels become fractions of the frame: at a width of 1280, a panel at x = 320 and 640 wide
    // spans 0.25 to 0.75.
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    ScreenQuad(p.rect.x / w, p.rect.y / h, (p.rect.x + p.rect.width) / w, (p.rect.y + p.rect.height) / h, 0, 0, 1, 1,
               Texture(p.texture), p.color);
  }
  glBindVertexArray(0);

  // GL behaves as if commands ran in order, so the draws issued above still see these textures
  // even if the GPU has not reached them yet.
  for (GLuint t : frameTextures) glDeleteTextures(1, &t);
  frameTextures.clear();
  Evict();
}

// Without the right context current nothing is deleted, because the same numbers could name
// another context's objects. Names that Init never created are still 0 and are skipped, so this
// also cleans up after a partial Init.
void GlRenderer::Impl::Destroy() {
  if (!MakeCurrent()) return;
  for (auto& [id, t] : textures) glDeleteTextures(1, &t.name);
  for (auto& [id, m] : meshes) DeleteMesh(m);
  textures.clear();
  meshes.clear();
  if (white) glDeleteTextures(1, &white);
  if (quadVbo) glDeleteBuffers(1, &quadVbo);
  if (quadIbo) glDeleteBuffers(1, &quadIbo);
  if (screenVbo) glDeleteBuffers(1, &screenVbo);
  if (quadVao) glDeleteVertexArrays(1, &quadVao);
  if (screenVao) glDeleteVertexArrays(1, &screenVao);
  programs.Destroy();
}

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlRenderer::~GlRenderer() {
  // The GL objects must be deleted while their context exists, so this precedes the reset.
  impl_->Destroy();
  impl_->context.reset();
}

// Takes ownership of the context. For a null one, the GlContext factory that failed has already
// described the reason. The renderer is constructed before Init runs, so an early return destroys
// it and frees whatever Init had made.
std::unique_ptr<GlRenderer> GlRenderer::Make(std::unique_ptr<GlContext> context, std::string* error) {
  if (!context) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->context = std::move(context);
  std::unique_ptr<GlRenderer> renderer(new GlRenderer(std::move(impl)));
  std::string local;
  if (!renderer->impl_->MakeCurrent()) {
    if (error) *error = "cannot make the GL context current";
    return nullptr;
  }
  if (!renderer->impl_->Init(error ? error : &local)) return nullptr;
  return renderer;
}

std::unique_ptr<GlRenderer> GlRenderer::CreateOffscreen(int width, int height, std::string* error) {
  return Make(GlContext::CreateOffscreen(width, height, error), error);
}

std::unique_ptr<GlRenderer> GlRenderer::CreateWindowed(const std::string& title, int width, int height,
                                                       std::string* error) {
  return Make(GlContext::CreateWindowed(title, width, height, error), error);
}

int GlRenderer::Width() const { return impl_->width(); }
int GlRenderer::Height() const { return impl_->height(); }

// Changes the offscreen frame only, not the window, and the picture in it is lost. Cached textures
// and meshes stay, as the context is the same.
bool GlRenderer::Resize(int width, int height) {
  std::string error;
  if (!impl_->MakeCurrent()) return false;
  if (!impl_->context->SetSize(width, height, &error)) {
    Debug::LogError("Renderer: " + error);
    return false;
  }
  return true;
}

std::string GlRenderer::Describe() const {
  if (!impl_->MakeCurrent()) return "?";
  auto text = [](GLenum e) {
    const GLubyte* s = glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return text(GL_RENDERER) + " / " + text(GL_VERSION);
}

bool GlRenderer::Render(const DrawList& list) {
  if (!impl_->MakeCurrent()) {
    Debug::LogError("Renderer: cannot make the GL context current");
    return false;
  }
  impl_->Draw(list);
  // glGetError returns a recorded error and clears it, so one left by an earlier GL call can also
  // surface here. A false result does not mean that nothing was drawn.
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    Debug::LogError("Renderer: GL error " + std::to_string(e));
    return false;
  }
  return true;
}

bool GlRenderer::ReadPixels(std::vector<uint8_t>& rgba) {
  // Four bytes per pixel: a 1280x720 frame takes 3,686,400 bytes.
  rgba.resize(static_cast<size_t>(Width()) * Height() * 4);
  return ReadPixels(rgba.data());
}

// The buffer must have room for Width() * Height() * 4 bytes. The call waits until the GPU has
// finished drawing the frame.
bool GlRenderer::ReadPixels(uint8_t* rgba) {
  if (!impl_->MakeCurrent()) return false;
  // The framebuffer holds the frame top row first (see GlContext.h): read as it is.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->context->Framebuffer());
  glReadPixels(0, 0, Width(), Height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return glGetError() == GL_NO_ERROR;
}

void GlRenderer::Present() { impl_->context->Present(); }

void GlRenderer::Finish() {
  if (impl_->MakeCurrent()) glFinish();
}

// Frees a texture at once instead of leaving it to Evict; an unknown id is ignored. If the context
// cannot be made current the entry stays, so its GL name is not lost.
void GlRenderer::ReleaseTexture(uint64_t id) {
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end() || !impl_->MakeCurrent()) return;
  glDeleteTextures(1, &it->second.name);
  impl_->textures.erase(it);
}

// Works like ReleaseTexture. Drawing a mesh with this id again simply uploads it anew.
void GlRenderer::ReleaseMesh(uint64_t id) {
  auto it = impl_->meshes.find(id);
  if (it == impl_->meshes.end() || !impl_->MakeCurrent()) return;
  impl_->DeleteMesh(it->second);
  impl_->meshes.erase(it);
}

}  // namespace arstage
