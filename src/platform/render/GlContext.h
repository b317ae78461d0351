#pragma once
// Where GL runs: an OpenGL ES 3 context, either headless through EGL without a surface
// (EGL_PLATFORM_SURFACELESS_MESA; Mesa's llvmpipe on machines without a GPU) or in an SDL2
// window, and the offscreen framebuffer every frame is drawn into. The window only shows
// a finished frame (Present); drawing never targets it directly, so both kinds read back
// the same pixels.
//
// The framebuffer holds the frame top row first: row 0 of the GL framebuffer is the
// frame's top (the programs draw y downwards), so a read-back needs no flip.
#include <memory>
#include <string>

namespace arstage {

class GlContext {
 public:
  // nullptr and *error set when no EGL display or GLES 3 context can be had.
  static std::unique_ptr<GlContext> CreateOffscreen(int width, int height, std::string* error);
  // Starts loading the GL driver for offscreen contexts on a thread of its own, so that a
  // program's other start-up work runs meanwhile; the first CreateOffscreen waits for it.
  static void PrepareOffscreen();
  // A window on the desktop (SDL2); nullptr when there is no display.
  static std::unique_ptr<GlContext> CreateWindowed(const std::string& title, int width, int height, std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool MakeCurrent();
  // (Re)makes the offscreen framebuffer; the context must be current.
  bool SetSize(int width, int height, std::string* error);
  int Width() const { return width_; }
  int Height() const { return height_; }
  unsigned Framebuffer() const { return fbo_; }
  bool IsWindowed() const { return window_ != nullptr; }
  // Window only: blits the framebuffer to the window (upright) and swaps. No-op offscreen.
  void Present();

 private:
  GlContext() = default;
  bool CreateTargets(int width, int height, std::string* error);
  void DestroyTargets();

  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  void* window_ = nullptr;   // SDL_Window*
  void* sdlContext_ = nullptr;
  int width_ = 0, height_ = 0;
  unsigned fbo_ = 0, colorRb_ = 0, depthRb_ = 0;
};

}  // namespace arstage
