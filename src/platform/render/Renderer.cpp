/*
 * Turns a draw list into one frame in an offscreen framebuffer, in three passes: the background
 * picture, the depth-tested world items, then the panels on top. A factory sets up an EGL or SDL
 * context, hands it to a renderer object and runs Init; from that point the destructor cleans up
 * after a failure. Public calls that touch GL first make the context current. Rendering advances a
 * frame counter, uploads textures and meshes whose version changed, and evicts copies left unused.
 * Reading back and presenting both take the finished frame from the same framebuffer.
 */
#include "platform/render/Renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/Debug.h"

namespace arstage {

namespace {

// Counted in calls to Draw, not in time, so a renderer that stops drawing keeps its copies. An
// entry last used in frame 10 is still kept in frame 310 and goes at the end of frame 311, when
// its age is 301.
constexpr uint64_t kEvictAfterFrames = 300;

// Attribute locations 0, 1 and 2 must match SetWorldAttributes. Normals go through the inverse
// transpose of the model matrix so that they stay perpendicular under uneven scale: with a scale
// of (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0), not (2, 1, 0). Its length is corrected
// later, by the normalize in the lit branch of the fragment shader.
const char* kWorldVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
uniform mat4 uMVP;
uniform mat4 uModel;
out vec2 vUV;
out vec3 vNormal;
void main() {
  vUV = aUV;
  vNormal = transpose(inverse(mat3(uModel))) * aNormal;
  gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

// uMode: 0 unlit, 1 lit, 2 alpha-packed, 3 chroma key.
const char* kWorldFragment = R"(#version 300 es
precision highp float;
in vec2 vUV;
in vec3 vNormal;
uniform sampler2D uTex;
uniform int uMode;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec4 uKeyColor;
uniform float uThresh;
out vec4 fragColor;
vec2 chroma(vec3 c) {
  return vec2(-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b, 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
}
void main() {
  vec4 c;
  if (uMode == 2) {
    // Top half: the picture; bottom half: its transparency.
    vec3 rgb = texture(uTex, vec2(vUV.x, vUV.y * 0.5)).rgb;
    float a = texture(uTex, vec2(vUV.x, 0.5 + vUV.y * 0.5)).r;
    c = vec4(rgb, a) * uColor;
  } else if (uMode == 3) {
    vec4 t = texture(uTex, vUV);
    vec3 key = uKeyColor.rgb;
    if (max(key.r, max(key.g, key.b)) > 1.0) key /= 255.0;
    float d = distance(chroma(t.rgb), chroma(key));
    c = vec4(t.rgb, t.a * smoothstep(uThresh, uThresh + 0.1, d)) * uColor;
  } else {
    c = texture(uTex, vUV) * uColor;
    if (uMode == 1) {
      vec3 n = normalize(vNormal);
      float lambert = max(dot(n, -normalize(uLightDir)), 0.0);
      c.rgb *= 0.45 + 0.55 * lambert;
    }
  }
  if (c.a < 0.004) discard;
  fragColor = c;
}
)";

// Places a unit square by two opposite corners: uRect holds x0, y0, x1, y1 in clip space, and
// uUVRect the texture coordinates at those same two corners. A flipped or cropped picture
// therefore needs other uniforms only, not another vertex buffer.
const char* kScreenVertex = R"(#version 300 es
layout(location = 0) in vec2 aCorner;
uniform vec4 uRect;
uniform vec4 uUVRect;
out vec2 vUV;
void main() {
  vUV = mix(uUVRect.xy, uUVRect.zw, aCorner);
  gl_Position = vec4(mix(uRect.x, uRect.z, aCorner.x), mix(uRect.y, uRect.w, aCorner.y), 0.0, 1.0);
}
)";

// Multiplies texture and colour, so with the white texel bound it gives a plain colour fill.
const char* kScreenFragment = R"(#version 300 es
precision mediump float;
in vec2 vUV;
uniform sampler2D uTex;
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = texture(uTex, vUV) * uColor; }
)";

// Returns 0 on failure, with the driver's message in *log. The failed shader object is deleted
// here, so the caller owns a shader only when it gets a nonzero name.
GLuint Compile(GLenum type, const char* src, std::string* log) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    *log = buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Returns 0 and fills *error on failure. The pointer must not be null; the factories make sure of
// that by passing a local string when their own caller gave none.
GLuint Link(const char* vs, const char* fs, std::string* error) {
  std::string log;
  GLuint v = Compile(GL_VERTEX_SHADER, vs, &log);
  if (!v) {
    *error = "vertex shader: " + log;
    return 0;
  }
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, &log);
  if (!f) {
    glDeleteShader(v);
    *error = "fragment shader: " + log;
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // A shader deleted while attached is only marked for deletion and lives until its program goes,
  // so from here on the program is the one thing left to free.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    *error = std::string("link: ") + buf;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// A cached copy counts as current when it has a name and both its version and its size equal those
// of the view. The frame number in lastUsed is what Evict measures age from.
struct GpuTexture {
  GLuint name = 0;
  int width = 0, height = 0;
  uint64_t version = 0;
  uint64_t lastUsed = 0;
};

// A vertex array without the valid flag means that this version was checked and rejected; Mesh
// then skips it without checking again. The count is in indices, not triangles.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  uint64_t version = 0;
  uint64_t lastUsed = 0;
  bool valid = false;
};

// Engine view space looks along +z; OpenGL's camera looks along -z.
Matrix4x4 FlipZ() {
  Matrix4x4 m = Matrix4x4::Identity();
  m.At(2, 2) = -1;
  return m;
}

}  // namespace

// Holds either the EGL handles or the SDL handles, and window decides which: MakeCurrent and the
// renderer's destructor both branch on it. Nothing frees the GL objects automatically, so Destroy
// has to run while the context still exists.
struct GlRenderer::Impl {
  // EGL (offscreen) or SDL (window).
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  SDL_Window* window = nullptr;
  SDL_GLContext sdlContext = nullptr;

  // Size of the framebuffer, written only by CreateTargets. The viewport, the crop of the
  // background, the panel coordinates and the read-back size all depend on it.
  int width = 0, height = 0;
  GLuint fbo = 0, colorRb = 0, depthRb = 0;
  GLuint world = 0, screen = 0;
  GLuint quadVao = 0, quadVbo = 0, quadIbo = 0;
  GLuint screenVao = 0, screenVbo = 0;
  // One white texel, bound for items whose picture is invalid or too large; multiplied by the
  // item's colour it leaves that colour.
  GLuint white = 0;
  std::unordered_map<uint64_t, GpuTexture> textures;
  // Keyed by the caller's id. Id 0 marks a mesh without an identity: its entry is rebuilt at each
  // use and removed at the end of the frame.
  std::unordered_map<uint64_t, GpuMesh> meshes;
  std::vector<GLuint> frameTextures;  // uncached ones, deleted after the frame
  uint64_t frame = 0;

  // Init fills this struct and the next by brace assignment in member order, so a new location
  // must be added at the same position in both places.
  struct {
    GLint mvp, model, tex, mode, color, light, key, thresh;
  } wu{};
  struct {
    GLint rect, uvRect, tex, color;
  } su{};

  // The EGL context is made current without any surface, which works because drawing goes to the
  // framebuffer object.
  bool MakeCurrent() {
    if (window) return SDL_GL_MakeCurrent(window, sdlContext) == 0;
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
  }

  // Used for the first setup and for each resize: the GL names are created once, and only their
  // storage is replaced. Sizes outside 1 to 16384 are refused before anything in GL is touched. On
  // success the framebuffer stays bound.
  bool CreateTargets(int w, int h, std::string* error) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
      *error = "bad frame size " + std::to_string(w) + "x" + std::to_string(h);
      return false;
    }
    if (!fbo) glGenFramebuffers(1, &fbo);
    if (!colorRb) glGenRenderbuffers(1, &colorRb);
    if (!depthRb) glGenRenderbuffers(1, &depthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      *error = "offscreen framebuffer is incomplete";
      return false;
    }
    // Recorded only after the completeness check, so a call that fails does not change the size
    // the other methods use.
    width = w;
    height = h;
    return true;
  }

  // Needs the context current. A failure returns at once and leaves the objects made so far in
  // their fields, where Destroy finds them.
  bool Init(int w, int h, std::string* error) {
    world = Link(kWorldVertex, kWorldFragment, error);
    if (!world) return false;
    screen = Link(kScreenVertex, kScreenFragment, error);
    if (!screen) return false;
    wu = {glGetUniformLocation(world, "uMVP"),     glGetUniformLocation(world, "uModel"),
          glGetUniformLocation(world, "uTex"),     glGetUniformLocation(world, "uMode"),
          glGetUniformLocation(world, "uColor"),   glGetUniformLocation(world, "uLightDir"),
          glGetUniformLocation(world, "uKeyColor"), glGetUniformLocation(world, "uThresh")};
    su = {glGetUniformLocation(screen, "uRect"), glGetUniformLocation(screen, "uUVRect"),
          glGetUniformLocation(screen, "uTex"), glGetUniformLocation(screen, "uColor")};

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
    // The index buffer binding belongs to the vertex array, so it has to be made while quadVao is
    // bound; drawSurface then binds just the array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quadIdx, quadIdx, GL_STATIC_DRAW);
    SetWorldAttributes();

    // Corners in triangle strip order: (0,0), (1,0), (0,1), (1,1) form two triangles that share
    // the diagonal between the second and third.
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
    // Rows in client memory follow each other without padding in both directions. The setting
    // belongs to the context and holds for later uploads and reads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return CreateTargets(w, h, error);
  }

  // Describes 32-byte vertices of eight floats: position at byte 0, normal at 12, texture
  // coordinates at 24. The pointers are recorded in the bound vertex array and refer to the bound
  // array buffer, so both must be bound before the call.
  static void SetWorldAttributes() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
  }

  // Acts on the texture bound at the moment. The filter must be set because GL's default for
  // shrinking expects mipmaps, which are not made here, and an incomplete texture samples as
  // black. Clamping keeps the opposite edge from bleeding in at the border.
  static void SetSampling() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // Returns a name ready for sampling and uploads only when needed. An upload changes the texture
  // binding while a cache hit does not, so callers bind the returned name themselves.
  GLuint Texture(const TextureView& t) {
    if (!t.Valid() || t.width > 16384 || t.height > 16384) return white;
    // Without an id the picture cannot be recognised again, so it is uploaded at each use and
    // queued for deletion at the end of Draw. Two items that share such a picture upload it twice.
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
    // Pixels are not compared: a caller that changes them under the same id and size must also
    // change the version, or the old picture stays on screen.
    if (g.name && g.version == t.version && g.width == t.width && g.height == t.height) return g.name;
    if (!g.name) glGenTextures(1, &g.name);
    glBindTexture(GL_TEXTURE_2D, g.name);
    // With an unchanged size the existing storage is overwritten in place; another size needs new
    // storage.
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

  // Returns the GPU copy, uploaded if its version changed, or null for a malformed mesh. The
  // pointer goes into the map; inserting other meshes does not move it, but Evict and ReleaseMesh
  // can end it.
  GpuMesh* Mesh(const MeshView& m) {
    GpuMesh& g = meshes[m.id];
    g.lastUsed = frame;
    // A rejected version also returns here, so a broken mesh with an id is neither checked nor
    // logged again in each frame. Id 0 never takes this path, since different meshes may share it.
    if (g.vao && g.version == m.version && m.id != 0) return g.valid ? &g : nullptr;
    const size_t n = m.positions.size();
    // Normals and texture coordinates may be absent, but when present there must be one per
    // position, because the interleaving loop reads all three with the same index.
    bool ok = n > 0 && m.indices.size() >= 3 && (m.normals.empty() || m.normals.size() == n) &&
              (m.uvs.empty() || m.uvs.size() == n);
    // An index at or past the vertex count would make the GPU read outside the vertex buffer, so
    // one bad index rejects the whole mesh.
    for (uint32_t i : m.indices)
      if (i >= n) ok = false;
    g.version = m.version;
    if (!ok) {
      if (!g.valid && !g.vao) Debug::LogWarning("Renderer: mesh " + std::to_string(m.id) + " is malformed and not drawn");
      g.valid = false;
      // Even a rejected mesh gets a vertex array: together with the stored version it marks the
      // entry as already examined.
      if (!g.vao) glGenVertexArrays(1, &g.vao);
      return nullptr;
    }
    // Eight floats per vertex in the layout SetWorldAttributes describes. Filling in the missing
    // attributes here lets all meshes share one layout and one program.
    std::vector<float> interleaved(n * 8);
    for (size_t i = 0; i < n; ++i) {
      float* v = &interleaved[i * 8];
      v[0] = m.positions[i].x, v[1] = m.positions[i].y, v[2] = m.positions[i].z;
      Vector3 nn = m.normals.empty() ? Vector3::Up() : m.normals[i];
      v[3] = nn.x, v[4] = nn.y, v[5] = nn.z;
      Vector2 uv = m.uvs.empty() ? Vector2{} : m.uvs[i];
      v[6] = uv.x, v[7] = uv.y;
    }
    if (!g.vao) glGenVertexArrays(1, &g.vao);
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
    // Rounds down to whole triangles: 8 indices give 8 / 3 * 3 = 6, and the last two are not
    // drawn.
    g.count = static_cast<GLsizei>(m.indices.size() / 3 * 3);
    g.valid = true;
    return &g;
  }

  void DeleteMesh(GpuMesh& g) {
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
    if (g.ibo) glDeleteBuffers(1, &g.ibo);
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    // Clearing the names makes a second call on the same entry do nothing.
    g = {};
  }

  // Runs at the end of Draw, when no draw of this frame still needs a name. The subtraction cannot
  // wrap, because lastUsed is copied from frame and frame only grows. Meshes with id 0 go whatever
  // their age.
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

  // Expects the screen program and screenVao to be bound. The pair (u0, v0) belongs to the corner
  // (x0, y0), the bottom-left one, so callers pass the larger v first to show a picture upright.
  void ScreenQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, GLuint tex,
                  const Color& c) {
    glUniform4f(su.rect, x0, y0, x1, y1);
    glUniform4f(su.uvRect, u0, v0, u1, v1);
    glUniform4f(su.color, c.r, c.g, c.b, c.a);
    glBindTexture(GL_TEXTURE_2D, tex);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }

  void Draw(const DrawList& list);
  void Destroy();
};

void GlRenderer::Impl::Draw(const DrawList& list) {
  // Counted before any lookup, so everything touched below is stamped with this frame's number and
  // has age 0 when Evict looks at it.
  ++frame;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width, height);
  // A clear obeys both the scissor test and the depth mask. Either one left over from other
  // drawing in this context would leave parts of the previous frame or its depth behind.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(list.clearColor.r, list.clearColor.g, list.clearColor.b, list.clearColor.a);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  // Colour is weighted by the source alpha, while alpha itself adds up as a + dst * (1 - a). A
  // half-transparent item over an opaque frame gives 0.5 + 1 * 0.5 = 1, so the frame stays opaque
  // in a capture.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);

  // 1. The camera picture.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // With the depth test off GL writes no depth either, so the background picture cannot hide a
  // world item.
  glUseProgram(screen);
  glUniform1i(su.tex, 0);
  glBindVertexArray(screenVao);
  if (list.background.Valid()) {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (!list.stretchBackground) {
      // Crop the picture to the frame's proportions (fill, centred).
      float pictureAspect = static_cast<float>(list.background.width) / list.background.height;
      float frameAspect = static_cast<float>(width) / height;
      // A picture wider than the frame loses its sides, a narrower one its top and bottom. For
      // 1920x1080 shown in a square frame, keep is 1 / 1.778 = 0.5625, so u runs from 0.21875 to
      // 0.78125.
      if (pictureAspect > frameAspect) {
        float keep = frameAspect / pictureAspect;
        u0 = (1 - keep) / 2, u1 = 1 - u0;
      } else {
        float keep = pictureAspect / frameAspect;
        v0 = (1 - keep) / 2, v1 = 1 - v0;
      }
    }
    // Screen corner (0,0) is bottom-left in GL; the picture's first row is its top.
    ScreenQuad(-1, -1, 1, 1, u0, v1, u1, v0, Texture(list.background), Color::White());
  }

  // 2. World items.
  const Matrix4x4 viewProj = list.projection * FlipZ() * list.view;
  glUseProgram(world);
  glUniform1i(wu.tex, 0);
  // The shader normalises this vector, which is undefined for zero length, so a list without a
  // direction is lit from straight above.
  Vector3 light = list.lightDirection.SqrMagnitude() > 0 ? list.lightDirection : Vector3(0, -1, 0);
  glUniform3f(wu.light, light.x, light.y, light.z);
  glEnable(GL_DEPTH_TEST);
  // Equal depth passes, so of two items in the same plane the one drawn later shows.
  glDepthFunc(GL_LEQUAL);
  glFrontFace(GL_CW);  // the engine's front faces run clockwise on screen

  // Mesh comes first because an upload leaves no vertex array bound; the array is bound again just
  // before the draw.
  auto drawMesh = [&](const MeshItem& item) {
    GpuMesh* g = Mesh(item.mesh);
    if (!g) return;
    if (item.doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE), glCullFace(GL_BACK);
    Matrix4x4 mvp = viewProj * item.model;
    glUniformMatrix4fv(wu.mvp, 1, GL_FALSE, mvp.m.data());
    glUniformMatrix4fv(wu.model, 1, GL_FALSE, item.model.m.data());
    glUniform1i(wu.mode, item.unlit ? 0 : 1);
    glUniform4f(wu.color, item.baseColor.r, item.baseColor.g, item.baseColor.b, item.baseColor.a);
    glBindTexture(GL_TEXTURE_2D, Texture(item.texture));
    glBindVertexArray(g->vao);
    glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
  };
  auto drawSurface = [&](const SurfaceItem& item) {
    if (item.doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE), glCullFace(GL_BACK);
    Matrix4x4 mvp = viewProj * item.model;
    glUniformMatrix4fv(wu.mvp, 1, GL_FALSE, mvp.m.data());
    glUniformMatrix4fv(wu.model, 1, GL_FALSE, item.model.m.data());
    // These numbers are the uMode values of the fragment shader. Any other material falls back to
    // 0, unlit, so surfaces never use the light direction.
    int mode = item.material == SurfaceMaterial::AlphaPacked ? 2 : item.material == SurfaceMaterial::ChromaKey ? 3 : 0;
    glUniform1i(wu.mode, mode);
    glUniform4f(wu.color, item.tint.r, item.tint.g, item.tint.b, item.tint.a);
    // Set for each surface although only chroma keying reads them; uniforms keep their values
    // between draws, so a keyed surface must not rely on those of the last one.
    glUniform4f(wu.key, item.keyingColor.r, item.keyingColor.g, item.keyingColor.b, item.keyingColor.a);
    glUniform1f(wu.thresh, item.thresh);
    glBindTexture(GL_TEXTURE_2D, Texture(item.texture));
    glBindVertexArray(quadVao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
  };

  // Depth writes stay on for the sorted items below as well. The shader discards nearly clear
  // pixels, so the keyed-out part of a surface leaves no depth behind.
  glDepthMask(GL_TRUE);
  for (const MeshItem& m : list.meshes)
    if (!m.transparent) drawMesh(m);
  // Surfaces and transparent meshes, farthest first.
  struct Later {
    float depth;
    const MeshItem* mesh;
    const SurfaceItem* surface;
  };
  std::vector<Later> later;
  // Each item is ordered by the view depth of a single point, not per triangle. View space looks
  // along +z, so a larger value is farther away.
  auto depthOf = [&](const Matrix4x4& model) { return list.view.MultiplyPoint3x4(model.MultiplyPoint3x4({})).z; };
  for (const MeshItem& m : list.meshes)
    if (m.transparent) later.push_back({depthOf(m.model), &m, nullptr});
  for (const SurfaceItem& s : list.surfaces) later.push_back({depthOf(s.model), nullptr, &s});
  // Blending needs what lies behind to be drawn already: depths 2, 9 and 5 are drawn as 9, 5, 2.
  // Equal depths keep their order of insertion, meshes before surfaces and each in list order.
  std::stable_sort(later.begin(), later.end(), [](const Later& a, const Later& b) { return a.depth > b.depth; });
  for (const Later& l : later) {
    if (l.mesh) drawMesh(*l.mesh);
    else drawSurface(*l.surface);
  }

  // 3. Panels, in pixels from the top-left.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(screen);
  glBindVertexArray(screenVao);
  // Maps pixels to clip space and turns y around. In an 800x600 frame a panel at (200, 0) of
  // 400x150 gets x from -0.5 to 0.5 and y from 1 down to 0.5. Panels are drawn in list order,
  // later ones on top.
  for (const PanelItem& p : list.panels) {
    float x0 = p.rect.x / width * 2 - 1, x1 = (p.rect.x + p.rect.width) / width * 2 - 1;
    float yTop = 1 - p.rect.y / height * 2, yBottom = 1 - (p.rect.y + p.rect.height) / height * 2;
    ScreenQuad(x0, yBottom, x1, yTop, 0, 1, 1, 0, Texture(p.texture), p.color);
  }
  glBindVertexArray(0);

  // GL carries out commands in order, so the draws already issued still see these textures.
  for (GLuint t : frameTextures) glDeleteTextures(1, &t);
  frameTextures.clear();
  Evict();
}

// Tests the names before deleting, so it also works after an Init that stopped halfway. If the
// context cannot be made current, the objects are left to go with the context.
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
  if (world) glDeleteProgram(world);
  if (screen) glDeleteProgram(screen);
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (colorRb) glDeleteRenderbuffers(1, &colorRb);
  if (depthRb) glDeleteRenderbuffers(1, &depthRb);
}

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// GL objects go first, then the context, then the window it belongs to. Leaving the SDL subsystem
// matches the one SDL_InitSubSystem call in CreateWindowed.
GlRenderer::~GlRenderer() {
  impl_->Destroy();
  if (impl_->window) {
    SDL_GL_DeleteContext(impl_->sdlContext);
    SDL_DestroyWindow(impl_->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  } else if (impl_->display != EGL_NO_DISPLAY) {
    // EGL only marks a context for deletion while it is current, so it is released first. The
    // display is shared by the process and stays initialised.
    eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (impl_->context != EGL_NO_CONTEXT) eglDestroyContext(impl_->display, impl_->context);
  }
}

namespace {

// One EGL display for the process. Terminating it unloads the driver, which costs
// a reload for the next renderer and hides the driver's own allocations from leak
// checkers (they then point into an unloaded library), so it stays up.
EGLDisplay SharedDisplay(std::string* error) {
  static std::mutex mutex;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  static bool tried = false;
  std::lock_guard lock(mutex);
  // The outcome of the first attempt is kept, good or bad: after a failure, later calls return the
  // same message without trying again. The lock covers renderers created on different threads.
  if (!tried) {
    tried = true;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLint major = 0, minor = 0;
    if (!getPlatformDisplay) {
      failure = "EGL has no eglGetPlatformDisplayEXT";
    } else {
      // Mesa's surfaceless platform needs no window system, so this also works on a machine
      // without a display server.
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) failure = "no surfaceless EGL display";
      else display = d;
    }
  }
  if (display == EGL_NO_DISPLAY && error) *error = failure;
  return display;
}

}  // namespace

std::unique_ptr<GlRenderer> GlRenderer::CreateOffscreen(int width, int height, std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  auto impl = std::make_unique<Impl>();
  impl->display = SharedDisplay(&err);
  if (impl->display == EGL_NO_DISPLAY) return nullptr;
  // From here each early return destroys the renderer, which releases whatever has been created up
  // to that point.
  std::unique_ptr<GlRenderer> renderer(new GlRenderer(std::move(impl)));
  Impl& r = *renderer->impl_;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    err = "EGL cannot bind OpenGL ES";
    return nullptr;
  }
  // No surface is drawn to, so any surface type will do (the default asks for windows).
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLint count = 0;
  // The call can succeed with no match, hence the test of count. Without a config a context is
  // still possible when the driver offers EGL_KHR_no_config_context.
  if (!eglChooseConfig(r.display, configAttribs, &config, 1, &count) || count < 1) {
    const char* extensions = eglQueryString(r.display, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_KHR_no_config_context")) {
      err = "no EGL config for OpenGL ES 3";
      return nullptr;
    }
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  r.context = eglCreateContext(r.display, config, EGL_NO_CONTEXT, contextAttribs);
  if (r.context == EGL_NO_CONTEXT) {
    err = "cannot create an OpenGL ES 3 context";
    return nullptr;
  }
  if (!r.MakeCurrent()) {
    err = "cannot make the GL context current";
    return nullptr;
  }
  if (!r.Init(width, height, &err)) return nullptr;
  return renderer;
}

std::unique_ptr<GlRenderer> GlRenderer::CreateWindowed(const std::string& title, int width, int height,
                                                   std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    err = std::string("SDL video: ") + SDL_GetError();
    return nullptr;
  }
  // SDL reads these attributes when it creates the window and the context, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  auto impl = std::make_unique<Impl>();
  impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!impl->window) {
    err = std::string("SDL window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  impl->sdlContext = SDL_GL_CreateContext(impl->window);
  // No renderer owns the window yet, so this path undoes the earlier steps by hand. Once the
  // renderer exists below, its destructor does it.
  if (!impl->sdlContext) {
    err = std::string("SDL GL context: ") + SDL_GetError();
    SDL_DestroyWindow(impl->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<GlRenderer> renderer(new GlRenderer(std::move(impl)));
  if (!renderer->impl_->MakeCurrent() || !renderer->impl_->Init(width, height, &err)) return nullptr;
  return renderer;
}

int GlRenderer::Width() const { return impl_->width; }
int GlRenderer::Height() const { return impl_->height; }

// The replaced storage has no defined contents, so a frame must be rendered before the next read
// or present.
bool GlRenderer::Resize(int width, int height) {
  std::string error;
  if (!impl_->MakeCurrent()) return false;
  if (!impl_->CreateTargets(width, height, &error)) {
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
  // GL keeps an error until it is asked for, so one raised by other code in this context since the
  // last check is reported here too. False therefore does not prove that the frame was not drawn.
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    Debug::LogError("Renderer: GL error " + std::to_string(e));
    return false;
  }
  return true;
}

bool GlRenderer::ReadPixels(std::vector<uint8_t>& rgba) {
  if (!impl_->MakeCurrent()) return false;
  const int w = impl_->width, h = impl_->height;
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL's first row is the bottom one.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  // Swaps rows pairwise from the outside in. With a height of 5, rows 0 and 4 then 1 and 3 change
  // places, and the middle row stays.
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* a = &rgba[static_cast<size_t>(y) * w * 4];
    uint8_t* b = &rgba[static_cast<size_t>(h - 1 - y) * w * 4];
    std::memcpy(row.data(), a, row.size());
    std::memcpy(a, b, row.size());
    std::memcpy(b, row.data(), row.size());
  }
  return glGetError() == GL_NO_ERROR;
}

void GlRenderer::Present() {
  if (!impl_->window || !impl_->MakeCurrent()) return;
  int ww = 0, wh = 0;
  // The drawable can have more pixels than the window's nominal size on a high-density display.
  // The frame is stretched to fill it, without keeping its proportions.
  SDL_GL_GetDrawableSize(impl_->window, &ww, &wh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo);
  // The window's own framebuffer stays bound for drawing afterwards; Draw binds fbo again at its
  // start.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, impl_->width, impl_->height, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  SDL_GL_SwapWindow(impl_->window);
}

void GlRenderer::ReleaseTexture(uint64_t id) {
  auto it = impl_->textures.find(id);
  // The entry is kept when the context cannot be made current, since erasing it would lose the
  // only record of the GL name. Drawing the same id later uploads it again.
  if (it == impl_->textures.end() || !impl_->MakeCurrent()) return;
  glDeleteTextures(1, &it->second.name);
  impl_->textures.erase(it);
}

void GlRenderer::ReleaseMesh(uint64_t id) {
  auto it = impl_->meshes.find(id);
  if (it == impl_->meshes.end() || !impl_->MakeCurrent()) return;
  impl_->DeleteMesh(it->second);
  impl_->meshes.erase(it);
}

}  // namespace arstage
