#pragma once
// Draws a DrawList with OpenGL ES 3 into the offscreen framebuffer of its GlContext
// (headless through EGL, or shown in an SDL2 window), keeping GPU copies of the
// textures and meshes it is given. The frame can be read back as RGBA (for captures
// and recordings), first row at the top, straight from the framebuffer.
//
// One thread: create, render and read on the same thread (the GL context is
// current there). See docs/renderer.md for the conventions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/DrawList.h"

namespace arstage {

class GlContext;

// Not "Renderer": the engine's renderer component has that name in this namespace, and two
// classes of one name break the program where both are linked.
class GlRenderer {
 public:
  // nullptr and *error set when no EGL display or GLES 3 context can be had.
  static std::unique_ptr<GlRenderer> CreateOffscreen(int width, int height, std::string* error);
  // A window on the desktop (SDL2); nullptr when there is no display.
  static std::unique_ptr<GlRenderer> CreateWindowed(const std::string& title, int width, int height,
                                                    std::string* error);
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  int Width() const;
  int Height() const;
  bool Resize(int width, int height);
  std::string Describe() const;  // GL_RENDERER and GL_VERSION

  // Draws one frame into the offscreen framebuffer.
  bool Render(const DrawList& list);
  // The last rendered frame, rows top to bottom, Width() * Height() * 4 bytes.
  bool ReadPixels(std::vector<uint8_t>& rgba);
  // The same into caller memory of Width() * Height() * 4 bytes.
  bool ReadPixels(uint8_t* rgba);
  // Window only: shows the last rendered frame. No-op offscreen.
  void Present();
  // Waits until GL has drawn everything asked of it (what a frame costs in full).
  void Finish();

  // Frees the GPU copies now (otherwise they go after 300 frames unused).
  void ReleaseTexture(uint64_t id);
  void ReleaseMesh(uint64_t id);

  struct Impl;

 private:
  explicit GlRenderer(std::unique_ptr<Impl> impl);
  static std::unique_ptr<GlRenderer> Make(std::unique_ptr<GlContext> context, std::string* error);
  std::unique_ptr<Impl> impl_;
};

}  // namespace arstage
