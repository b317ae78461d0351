/*
 * Holds the GLSL sources of two programs and turns them into linked GL programs with their uniform
 * locations looked up. Create links the world pair, then the screen pair; each goes through Link,
 * which compiles both shaders and passes the driver's log back as text on failure. The handles and
 * locations end up in public fields that the renderer reads while drawing.
 */
#include "platform/render/GlPrograms.h"

#include <GLES3/gl3.h>

namespace arstage {

namespace {

// gl_Position.y is negated: the frame is drawn top row first (framebuffer row 0 = top).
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
  gl_Position.y = -gl_Position.y;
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

// uRect: x0, y0, x1, y1 of the rectangle as fractions of the frame, y from the top.
// uUVRect: the picture's part drawn there, (0, 0) its top-left.
const char* kScreenVertex = R"(#version 300 es
layout(location = 0) in vec2 aCorner;
uniform vec4 uRect;
uniform vec4 uUVRect;
out vec2 vUV;
void main() {
  vUV = mix(uUVRect.xy, uUVRect.zw, aCorner);
  vec2 p = mix(uRect.xy, uRect.zw, aCorner);
  gl_Position = vec4(p.x * 2.0 - 1.0, p.y * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Unlike the world shader this one discards nothing: the renderer draws screen rectangles with the
// depth test off, so a fully clear pixel leaves no depth behind.
const char* kScreenFragment = R"(#version 300 es
precision mediump float;
in vec2 vUV;
uniform sampler2D uTex;
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = texture(uTex, vUV) * uColor; }
)";

// Returns 0 on failure with the driver's log, cut to 2047 characters, in *log, which must not be
// null. The failed shader is deleted here, so the caller has nothing to release.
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

// Returns a program the caller owns, or 0 with *error naming the stage that failed. error must not
// be null; Create ensures that with its local string.
GLuint Link(const char* vs, const char* fs, std::string* error) {
  std::string log;
  GLuint v = Compile(GL_VERTEX_SHADER, vs, &log);
  if (!v) {
    *error = "vertex shader: " + log;
    return 0;
  }
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, &log);
  if (!f) {
    // The vertex shader has already compiled and would leak on this path.
    glDeleteShader(v);
    *error = "fragment shader: " + log;
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // The shaders are still attached, so this only marks them; GL frees them together with the
  // program, whether or not linking succeeded.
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

}  // namespace

bool GlPrograms::Create(std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  // If the second link fails, world stays set and Destroy must still be called.
  world = Link(kWorldVertex, kWorldFragment, &err);
  if (!world) return false;
  screen = Link(kScreenVertex, kScreenFragment, &err);
  if (!screen) return false;
  // Values match the struct's fields by position, so this order must follow the header's
  // declaration. A uniform that is not active in the program gives -1, which the glUniform calls
  // ignore.
  worldUniforms = {glGetUniformLocation(world, "uMVP"),      glGetUniformLocation(world, "uModel"),
                   glGetUniformLocation(world, "uTex"),      glGetUniformLocation(world, "uMode"),
                   glGetUniformLocation(world, "uColor"),    glGetUniformLocation(world, "uLightDir"),
                   glGetUniformLocation(world, "uKeyColor"), glGetUniformLocation(world, "uThresh")};
  screenUniforms = {glGetUniformLocation(screen, "uRect"), glGetUniformLocation(screen, "uUVRect"),
                    glGetUniformLocation(screen, "uTex"), glGetUniformLocation(screen, "uColor")};
  return true;
}

// Zeroing the handles makes a second call harmless. The uniform locations are not reset and mean
// nothing until Create succeeds again.
void GlPrograms::Destroy() {
  if (world) glDeleteProgram(world);
  if (screen) glDeleteProgram(screen);
  world = screen = 0;
}

}  // namespace arstage
