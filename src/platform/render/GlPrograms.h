#pragma once
// The renderer's two shader programs and their uniforms: `world` for meshes and surfaces
// (lit, unlit, alpha-packed and chroma-key materials), `screen` for rectangles in frame
// space (the camera picture, panels). Both draw y downwards, so the framebuffer's row 0
// is the frame's top row (see GlContext.h); pictures are uploaded first row first and
// sampled with (0, 0) at their top-left, so no picture is ever turned over in memory.
#include <string>

namespace arstage {

class GlPrograms {
 public:
  // Compiles and links both; the GL context must be current. False with *error on failure.
  bool Create(std::string* error);
  // Frees the programs; the context must be current.
  void Destroy();

  // Material modes of the world program.
  enum WorldMode { kUnlit = 0, kLit = 1, kAlphaPacked = 2, kChromaKey = 3 };

  unsigned world = 0;
  struct {
    int mvp = -1, model = -1, tex = -1, mode = -1, color = -1, light = -1, key = -1, thresh = -1;
  } worldUniforms;

  unsigned screen = 0;
  struct {
    int rect = -1, uvRect = -1, tex = -1, color = -1;
  } screenUniforms;
};

}  // namespace arstage
