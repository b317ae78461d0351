// GlContext in a browser: a WebGL 2 context (OpenGL ES 3) on the page's canvas. The frame
// is drawn into the offscreen framebuffer as on the desktop (GlTargets.cpp), so a capture
// reads back the same pixels; Present copies it to the canvas, which the browser shows
// when the frame's callback returns.
#include <GLES3/gl3.h>
#include <emscripten/html5.h>

#include <cstdint>

#include "platform/render/GlContext.h"

namespace arstage {

namespace {

constexpr const char* kCanvas = "#canvas";

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE Handle(void* context) {
  return static_cast<EMSCRIPTEN_WEBGL_CONTEXT_HANDLE>(reinterpret_cast<intptr_t>(context));
}

}  // namespace

// The browser has its WebGL before the page's code runs.
void GlContext::PrepareOffscreen() {}

// Offscreen and windowed are one thing here: the page has one canvas, and drawing goes to
// the framebuffer either way. Only a windowed context presents.
std::unique_ptr<GlContext> GlContext::CreateOffscreen(int width, int height, std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  attributes.alpha = false;
  attributes.depth = false;  // the framebuffer has its own depth buffer
  attributes.antialias = false;
  // A capture reads the frame back after it was shown.
  attributes.preserveDrawingBuffer = true;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context(kCanvas, &attributes);
  if (handle <= 0) {
    err = "the browser gives no WebGL 2 context on " + std::string(kCanvas);
    return nullptr;
  }
  std::unique_ptr<GlContext> c(new GlContext());
  c->context_ = reinterpret_cast<void*>(static_cast<intptr_t>(handle));
  if (!c->MakeCurrent()) {
    err = "cannot make the WebGL context current";
    return nullptr;
  }
  emscripten_set_canvas_element_size(kCanvas, width, height);
  if (!c->CreateTargets(width, height, &err)) return nullptr;
  return c;
}

std::unique_ptr<GlContext> GlContext::CreateWindowed(const std::string&, int width, int height,
                                                     std::string* error) {
  auto c = CreateOffscreen(width, height, error);
  if (c) c->window_ = c->context_;
  return c;
}

GlContext::~GlContext() {
  if (MakeCurrent()) DestroyTargets();
  if (context_) emscripten_webgl_destroy_context(Handle(context_));
}

bool GlContext::MakeCurrent() {
  return context_ && emscripten_webgl_make_context_current(Handle(context_)) == EMSCRIPTEN_RESULT_SUCCESS;
}

void GlContext::Present() {
  if (!window_ || !MakeCurrent()) return;
  int cw = 0, ch = 0;
  emscripten_get_canvas_element_size(kCanvas, &cw, &ch);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The framebuffer's row 0 is the frame's top; the canvas's is its bottom.
  glBlitFramebuffer(0, 0, width_, height_, 0, ch, cw, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

}  // namespace arstage
